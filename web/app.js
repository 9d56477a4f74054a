// The page: files in through the pickers, a drop, a paste or ?url=, a gallery of what they
// hold, one picture large. A classic script over the globals `vurovi` (vurovi.bundle.js),
// `fflate` (fflate.js) and `vuroviStrings` (strings.js), so that the page also works opened
// from file://. Every file is handled on its own: one that fails shows why and leaves the
// others, and the page, as they were.
'use strict';

(function () {
    const { errors } = vurovi;
    const $ = (id) => document.getElementById(id);

    // Each opened file: { id, key, name, size, bytes, info } or { id, key, name, size, error }.
    // Only the file's bytes, its info and a small thumbnail are kept; the chosen picture is
    // decoded again when it is shown (about a millisecond), so that a folder of hundreds of
    // pictures does not hold all their pixels. The thumbnail is decoded at its own size, so
    // that a header claiming a huge picture costs no more than a small one.
    const entries = [];
    let nextId = 1;
    const state = {
        selected: null, // the entry shown large
        picture: null, // the chosen picture, decoded
        shown: null, // what the details show: the picture, or only its info when it is not opened
        zoom: 'fit',
        encoding: 'auto',
        maxPixels: vurovi.DEFAULT_MAX_PIXELS,
        aspect: 'square',
        language: 'en',
        lastStatus: null, // the counts the status line showed last, for a change of language
    };

    // ---- Words ------------------------------------------------------------------------

    function t(key, ...values) {
        const table = vuroviStrings[state.language] || vuroviStrings.en;
        const word = key in table ? table[key] : vuroviStrings.en[key];
        return typeof word === 'function' ? word(...values) : word;
    }

    const LANGUAGE_KEY = 'vurovi.language';

    // ?lang=, then the choice made on this page before, then the browser's preference.
    function chosenLanguage() {
        const asked = new URLSearchParams(location.search).get('lang');
        if (asked in vuroviStrings) return asked;
        const stored = storageGet(LANGUAGE_KEY);
        if (stored in vuroviStrings) return stored;
        for (const tag of navigator.languages || [navigator.language]) {
            const base = String(tag).toLowerCase().split('-')[0];
            if (base === 'ja' || base === 'en') return base;
        }
        return 'en';
    }

    function applyLanguage() {
        document.documentElement.lang = state.language;
        document.title = t('title');
        $('language').value = state.language;
        for (const element of document.querySelectorAll('[data-text]')) element.textContent = t(element.dataset.text);
        for (const element of document.querySelectorAll('[data-label]')) {
            element.setAttribute('aria-label', t(element.dataset.label));
        }
        for (const element of document.querySelectorAll('[data-title]')) element.title = t(element.dataset.title);
        fillLimitChoices();
        if (state.lastStatus) $('status').textContent = t('status', state.lastStatus);
        if (state.codecVersion) $('footer').textContent = t('footer', state.codecVersion);
        for (const button of $('gallery').querySelectorAll('button')) {
            const entry = entryById(button.dataset.id);
            if (entry) fillCaption(button.querySelector('.caption'), entry);
        }
        if (state.selected) showSelected(state.selected, null);
    }

    // localStorage where the browser allows it; where it refuses, settings last the visit.
    function storageGet(key) {
        try {
            return localStorage.getItem(key);
        } catch {
            return null;
        }
    }

    function storageSet(key, value) {
        try {
            localStorage.setItem(key, value);
        } catch {
            // Not remembered; it still holds for this visit.
        }
    }

    // ---- Reading files ----------------------------------------------------------------

    const TITLE_NAME = /\.(vkt|tft)$/i;

    // The same file chosen again (by path, size and time) is not opened twice.
    function fileKey(file) {
        return `${displayName(file)}\n${file.size}\n${file.lastModified || 0}`;
    }

    async function openFiles(files, fromFolder) {
        const list = Array.from(files);
        // A folder brings whatever it holds; only the title images in it are opened.
        const titles = fromFolder ? list.filter((f) => TITLE_NAME.test(f.name)) : list;
        const skipped = list.length - titles.length;
        const open = new Set(entries.map((e) => e.key));
        const chosen = [];
        for (const file of titles) {
            const key = fileKey(file);
            if (!open.has(key)) chosen.push(file);
            open.add(key);
        }
        const repeated = titles.length - chosen.length;
        chosen.sort((a, b) => displayName(a).localeCompare(displayName(b), undefined, { numeric: true }));
        const progress = $('progress');
        progress.max = chosen.length;
        progress.value = 0;
        progress.hidden = chosen.length < 2;
        let first = null;
        try {
            for (const [done, file] of chosen.entries()) {
                if (chosen.length > 1) $('status').textContent = t('opening', done + 1, chosen.length);
                const entry = await openFile(file);
                first = first || entry;
                progress.value = done + 1;
            }
        } finally {
            progress.hidden = true;
        }
        showStatus(skipped, repeated);
        if (first) await select(first, false);
    }

    function displayName(file) {
        return file.webkitRelativePath || file.relativePath || file.name;
    }

    async function openFile(file) {
        const entry = { id: String(nextId++), key: fileKey(file), name: displayName(file), size: file.size };
        let thumbnail = null;
        try {
            // The first 4 bytes first, so that a large file that is no title image is not
            // read whole. With the magic right they end inside the comment, and that is all
            // the error can say about them.
            await vurovi.getInfo(new Uint8Array(await file.slice(0, 4).arrayBuffer()));
        } catch (error) {
            if (!(error instanceof vurovi.VuroviError && error.code === errors.NO_COMMENT_END)) {
                entry.error = error;
            }
        }
        if (!entry.error) {
            try {
                entry.bytes = new Uint8Array(await file.arrayBuffer());
                const small = await vurovi.thumbnail(entry.bytes, {
                    maxWidth: THUMBNAIL_WIDTH,
                    maxHeight: THUMBNAIL_HEIGHT,
                });
                entry.info = small.info;
                thumbnail = thumbnailCanvas(small);
            } catch (error) {
                entry.error = error;
                entry.bytes = undefined;
            }
        }
        entries.push(entry);
        addThumbnail(entry, thumbnail);
        return entry;
    }

    // What a drop brings, taken while the drop event lasts (its items are gone after it):
    // for each item its File System Access handle, its entry and its file. Pages opened
    // from file:// cannot read entries (EncodingError), but can read handles, and the files
    // themselves always; so each item is read the first way that works.
    function dropSources(dataTransfer) {
        const items = Array.from(dataTransfer.items || []).filter((item) => item.kind === 'file');
        if (items.length === 0) return Array.from(dataTransfer.files || []).map((file) => ({ file }));
        return items.map((item) => {
            const source = { file: item.getAsFile() };
            try {
                if (item.getAsFileSystemHandle) source.handle = item.getAsFileSystemHandle();
            } catch {
                // No handle; the entry or the file does.
            }
            try {
                source.entry = item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
            } catch {
                source.entry = null;
            }
            return source;
        });
    }

    async function droppedFiles(sources) {
        const files = [];
        let fromFolder = false;
        for (const source of sources) {
            const found = await readSource(source);
            fromFolder = fromFolder || found.folder;
            files.push(...found.files);
        }
        return { files, fromFolder };
    }

    async function readSource({ handle, entry, file }) {
        if (handle) {
            try {
                const root = await handle;
                if (root) {
                    const files = [];
                    await collectHandle(root, '', files);
                    return { files, folder: root.kind === 'directory' };
                }
            } catch {
                // Fall through to the entry.
            }
        }
        if (entry) {
            try {
                const files = [];
                await collectEntry(entry, files);
                return { files, folder: entry.isDirectory };
            } catch {
                // Fall through to the file.
            }
        }
        // A folder's own File cannot be read; it fails in its card, as any unreadable file.
        return { files: file ? [file] : [], folder: false };
    }

    async function collectHandle(handle, prefix, files) {
        const path = prefix + handle.name;
        if (handle.kind === 'file') {
            files.push(withPath(await handle.getFile(), path));
            return;
        }
        for await (const child of handle.values()) await collectHandle(child, `${path}/`, files);
    }

    async function collectEntry(entry, files) {
        if (entry.isFile) {
            const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
            files.push(withPath(file, entry.fullPath.replace(/^\//, '')));
            return;
        }
        const reader = entry.createReader();
        for (;;) {
            // readEntries gives a folder in batches, and an empty one at the end.
            const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
            if (batch.length === 0) break;
            for (const child of batch) await collectEntry(child, files);
        }
    }

    function withPath(file, path) {
        if (path === file.name) return file;
        try {
            Object.defineProperty(file, 'relativePath', { value: path });
        } catch {
            // A file that takes no property is shown by its name alone.
        }
        return file;
    }

    // ?url=ADDRESS opens one file from the page's own server or one that allows it (CORS).
    async function openFromAddress() {
        const address = new URLSearchParams(location.search).get('url');
        if (!address) return;
        try {
            const url = new URL(address, location.href);
            const response = await fetch(url);
            if (!response.ok) throw new Error(`${response.status} ${response.statusText}`.trim());
            const name = decodeURIComponent(url.pathname.replace(/^.*\//, '')) || 'picture.vkt';
            await openFiles([new File([await response.blob()], name)], false);
        } catch (error) {
            $('status').textContent = t('urlFailed', address, messageOf(error));
        }
    }

    // The sample is a classic script (sample.js sets vuroviSample), so that it loads from
    // file:// too; it is fetched only when asked for.
    function openSample() {
        const opened = () => {
            const bytes = Uint8Array.from(atob(vuroviSample.base64), (c) => c.charCodeAt(0));
            return openFiles([new File([bytes], vuroviSample.name)], false);
        };
        if (globalThis.vuroviSample) return opened();
        return new Promise((resolve, reject) => {
            const script = document.createElement('script');
            script.src = 'sample.js';
            script.onload = () => opened().then(resolve, reject);
            script.onerror = () => reject(new Error('sample.js did not load'));
            document.head.append(script);
        });
    }

    // ---- What went wrong, in words ----------------------------------------------------------

    function messageOf(error) {
        return error && error.message ? error.message : String(error);
    }

    function problemText(error, info) {
        if (error instanceof vurovi.VuroviError && error.code === errors.TOO_LARGE && info) {
            if (info.width * info.height > state.maxPixels) return limitText(info);
        }
        if (!(error instanceof vurovi.VuroviError)) return t('unreadable', messageOf(error));
        switch (error.code) {
            case errors.TOO_SHORT:
                return t('tooShort');
            case errors.NOT_TITLE_IMAGE:
                return t('notTitle');
            case errors.NO_COMMENT_END:
                return t('noCommentEnd');
            case errors.HEADER_CUT:
                return t('headerCut');
            case errors.TOO_MANY_PLANES:
                return t('tooManyPlanes');
            case errors.TOO_LARGE:
            case errors.NO_MEMORY:
                return t('cannotShow', error.message);
            default:
                return t('cannotDecode', error.message);
        }
    }

    // A picture above the limit: how large it is, the limit, and how to raise it.
    function limitText(info) {
        const pixels = info.width * info.height;
        // Measured in Chromium: the colours and the 4-bit rows in the module and copied out of
        // it, the canvas, and the browser's copy on the way in come to about 17 bytes a pixel.
        const megabytes = Math.ceil((pixels * 17) / 1e6).toLocaleString('en');
        return t('overLimit', info.width, info.height, megapixels(pixels), limitName(state.maxPixels), megabytes);
    }

    // What is missing from a picture that is cut short; '' for a whole one.
    function cutText(picture) {
        if (!picture.truncated) return '';
        const { height, completeRows, paletteOffset, pixelOffset, imageLength, paletteLength } = picture;
        if (imageLength < pixelOffset) {
            const colours = Math.max(0, Math.floor((imageLength - paletteOffset) / 2));
            return t('cutPalette', colours, paletteLength, height);
        }
        return t('cutRows', completeRows, height, height - completeRows);
    }

    function showStatus(skipped, repeated) {
        const pictures = entries.filter((e) => e.info).length;
        const counts = {
            pictures,
            failed: entries.length - pictures,
            cut: entries.filter((e) => e.info && e.info.truncated).length,
            skipped,
            repeated,
        };
        state.lastStatus = counts;
        $('status').textContent = entries.length > 0 || skipped + repeated > 0 ? t('status', counts) : '';
        $('gallery-tools').hidden = entries.length === 0;
        $('zip-all').disabled = !entries.some(hasPixels);
    }

    // ---- Gallery ---------------------------------------------------------------------------

    // The box a thumbnail is decoded into, with the picture's aspect: about twice the
    // gallery's frame, so that thumbnails stay sharp on high-density screens. Smaller
    // pictures keep their size (the frame scales them up with hard edges).
    const THUMBNAIL_WIDTH = 320;
    const THUMBNAIL_HEIGHT = 200;

    function thumbnailCanvas(small) {
        if (small.width === 0 || small.height === 0) return null;
        const canvas = document.createElement('canvas');
        drawPicture(canvas, small);
        return canvas;
    }

    function drawPicture(canvas, picture) {
        canvas.width = picture.width;
        canvas.height = picture.height;
        if (picture.width === 0 || picture.height === 0) return;
        const image = new ImageData(picture.rgba, picture.width, picture.height);
        canvas.getContext('2d').putImageData(image, 0, 0);
    }

    function entryById(id) {
        return entries.find((e) => e.id === id) || null;
    }

    function hasPixels(entry) {
        return Boolean(entry.info && entry.info.width > 0 && entry.info.height > 0);
    }

    // The gallery is one stop for Tab (the chosen thumbnail); the arrow keys move in it.
    function addThumbnail(entry, thumbnail) {
        const item = document.createElement('li');
        const button = document.createElement('button');
        button.type = 'button';
        button.dataset.id = entry.id;
        button.tabIndex = $('gallery').querySelector('button') ? -1 : 0;
        const frame = document.createElement('span');
        frame.className = 'thumb-frame';
        if (thumbnail) {
            frame.append(thumbnail);
        } else {
            const mark = document.createElement('span');
            mark.className = 'mark';
            mark.textContent = entry.info ? '∅' : '!';
            mark.setAttribute('aria-hidden', 'true');
            frame.append(mark);
        }
        const caption = document.createElement('span');
        caption.className = 'caption';
        fillCaption(caption, entry);
        button.append(frame, caption);
        button.addEventListener('click', () => select(entry, true).catch(reportFailure));
        item.append(button);
        $('gallery').append(item);
    }

    function fillCaption(caption, entry) {
        caption.replaceChildren(entry.name);
        const small = document.createElement('small');
        if (entry.info) {
            small.textContent = `${entry.info.width} × ${entry.info.height}`;
            if (entry.info.truncated) small.append(flag(t('cutFlag'), 'cut'));
        } else {
            small.append(flag(t('notOpenedFlag'), ''));
        }
        caption.append(small);
    }

    function flag(text, kind) {
        const span = document.createElement('span');
        span.className = `flag ${kind}`.trim();
        span.textContent = ` · ${text}`;
        return span;
    }

    function galleryButtons() {
        return Array.from($('gallery').querySelectorAll('button'));
    }

    function removeEntry(entry) {
        const at = entries.indexOf(entry);
        if (at < 0) return;
        entries.splice(at, 1);
        const button = galleryButtons().find((b) => b.dataset.id === entry.id);
        const hadFocus = button && button.contains(document.activeElement);
        if (button) button.closest('li').remove();
        showStatus(0, 0);
        if (entries.length === 0) {
            clearView();
            $('files').focus();
            return;
        }
        // The focus, and the view, go on to the next picture (the gallery follows focus).
        if (state.selected === entry || hadFocus) {
            const next = entries[Math.min(at, entries.length - 1)];
            select(next, false)
                .then(() => hadFocus && focusThumbnail(next))
                .catch(reportFailure);
        }
    }

    function clearAll() {
        entries.splice(0);
        $('gallery').replaceChildren();
        clearView();
        showStatus(0, 0);
        $('files').focus();
    }

    function clearView() {
        state.selected = null;
        state.picture = null;
        state.shown = null;
        $('large').width = 0;
        $('viewer').hidden = true;
    }

    function focusThumbnail(entry) {
        for (const button of galleryButtons()) {
            button.tabIndex = button.dataset.id === entry.id ? 0 : -1;
            if (button.dataset.id === entry.id) button.focus();
        }
    }

    // ---- The chosen picture ----------------------------------------------------------------

    // `reveal`: brought into view when it was chosen from the gallery and is out of sight.
    async function select(entry, reveal) {
        state.selected = entry;
        let picture = null;
        let error = entry.error;
        if (entry.bytes) {
            try {
                picture = await vurovi.decode(entry.bytes, { maxPixels: state.maxPixels });
            } catch (failure) {
                error = failure;
            }
        }
        if (state.selected !== entry) return; // another picture was chosen meanwhile
        showSelected(entry, { picture, error });
        if (reveal) revealViewer();
    }

    // Shows `entry`; `decoded` is its fresh decode, or null to show again what is there
    // (after a change of language).
    function showSelected(entry, decoded) {
        if (decoded) {
            state.picture = decoded.picture;
            state.error = decoded.error;
        }
        const picture = state.picture;
        // A picture above the limit still has its size, palette and comment from the header.
        state.shown = picture || (entry.bytes ? entry.info : null);
        for (const button of galleryButtons()) {
            const chosen = button.dataset.id === entry.id;
            button.setAttribute('aria-current', String(chosen));
            button.tabIndex = chosen ? 0 : -1;
        }
        $('viewer').hidden = false;
        const problem = $('problem');
        const text = picture ? cutText(picture) : problemText(state.error, entry.info);
        problem.hidden = text === '';
        problem.textContent = text;
        problem.className = picture ? 'problem cut' : 'problem';
        const empty = !picture || picture.width === 0 || picture.height === 0;
        $('stage').hidden = empty;
        $('details').hidden = !state.shown;
        // A picture of no pixels has nothing to download, in either format.
        document.querySelector('.zoom').hidden = empty;
        for (const id of ['save-png', 'save-bmp', 'copy']) $(id).hidden = empty;
        $('save-stretched').hidden = empty || state.aspect !== 'screen' || pixelAspect(picture) === 1;
        $('copy').hidden = empty || !canCopy();
        $('bytes').textContent = t('bytes', entry.size);
        if (decoded) {
            if (picture && !empty) {
                drawPicture($('large'), picture);
            } else {
                $('large').width = 0; // frees the pixels of the picture shown before
            }
        }
        if (picture && !empty) {
            $('large').setAttribute('aria-label', t('picture', entry.name, picture.width, picture.height));
            applyZoom();
        }
        if (state.shown) {
            const { width, height, planeCount, paletteLength } = state.shown;
            $('size').textContent = t('pixels', width, height, width === 0 || height === 0);
            $('planes').textContent = t('planeText', planeCount, paletteLength);
            showComment(state.shown);
            showPalette(state.shown);
        }
        // Last: the name says the view is complete.
        $('name').textContent = entry.name;
    }

    // The viewer below a long gallery is out of sight: scroll it up to the top of the window.
    function revealViewer() {
        const box = $('viewer').getBoundingClientRect();
        if (box.top < 0 || box.top > window.innerHeight * 0.5) {
            $('viewer').scrollIntoView({ block: 'start', behavior: 'instant' });
        }
    }

    // Title images were drawn for screens whose pixels were taller than wide: 640 x 400 and
    // 320 x 200 filled a 4:3 screen, each pixel 1 : 1.2. Other sizes stay square.
    function pixelAspect(picture) {
        if (state.aspect !== 'screen' || !picture) return 1;
        const { width, height } = picture;
        return (width === 640 && height === 400) || (width === 320 && height === 200) ? 1.2 : 1;
    }

    const ZOOMS = [1, 2, 3, 4, 5, 6, 7, 8];
    // Fit never makes a picture's short side thinner than this (CSS pixels), so that a
    // picture 1 pixel wide and thousands high still shows, scrolled, rather than vanishing.
    const FIT_SHORT_SIDE = 16;

    // Fit: the largest whole zoom that fits the stage's width and the window's height, or a
    // fraction for pictures larger than that; the pixels stay hard-edged either way.
    function fitZoom(width, height) {
        const room = Math.min($('stage').clientWidth / width, (window.innerHeight * 0.7) / height);
        const zoom = room >= 1 ? Math.min(8, Math.floor(room)) : room;
        return Math.max(zoom, Math.min(8, FIT_SHORT_SIDE / Math.min(width, height)));
    }

    function applyZoom() {
        const picture = state.picture;
        if (!picture || picture.width === 0 || picture.height === 0) return;
        const { width } = picture;
        const height = picture.height * pixelAspect(picture);
        const zoom = state.zoom === 'fit' ? fitZoom(width, height) : state.zoom;
        const canvas = $('large');
        canvas.style.width = `${width * zoom}px`;
        canvas.style.height = `${height * zoom}px`;
        canvas.dataset.zoom = String(zoom);
        for (const button of document.querySelectorAll('.zoom button')) {
            button.setAttribute('aria-pressed', String(button.dataset.zoom === String(state.zoom)));
        }
    }

    // +/-: the next whole zoom from the one shown (Fit's included).
    function stepZoom(step) {
        const shown = Number($('large').dataset.zoom) || 1;
        const next = step > 0 ? ZOOMS.find((z) => z > shown + 1e-9) : ZOOMS.slice().reverse().find((z) => z < shown - 1e-9);
        state.zoom = next || (step > 0 ? 8 : 1);
        applyZoom();
    }

    const ENCODING_NAMES = { 'utf-8': 'UTF-8', shift_jis: 'Shift-JIS' };

    function showComment(picture) {
        const comment = $('comment');
        const used = $('encoding-used');
        if (picture.commentBytes.length === 0) {
            comment.textContent = t('noComment');
            comment.className = 'comment empty';
            comment.lang = '';
            used.textContent = '';
            return;
        }
        const { text, encoding } = vurovi.decodeComment(picture.commentBytes, state.encoding);
        comment.textContent = text;
        comment.className = 'comment';
        comment.lang = encoding === 'shift_jis' ? 'ja' : '';
        used.textContent = state.encoding === 'auto' ? t('shownAs', ENCODING_NAMES[encoding], encoding === 'shift_jis') : '';
        used.dataset.encoding = encoding;
    }

    function hex(value, digits) {
        return value.toString(16).toUpperCase().padStart(digits, '0');
    }

    function showPalette(picture) {
        const list = $('palette');
        list.replaceChildren();
        for (const { index, word, rgb } of picture.palette) {
            const item = document.createElement('li');
            const swatch = document.createElement('span');
            swatch.className = 'swatch';
            swatch.style.background = `rgb(${rgb.join(',')})`;
            const text = document.createElement('span');
            const code = document.createElement('code');
            code.textContent = `${index}: ${hex(word, 4)}`;
            const small = document.createElement('small');
            small.textContent = `#${rgb.map((c) => hex(c, 2)).join('')}`;
            item.title =
                `colour word 0x${hex(word, 4)}: green ${(word >> 11) & 31}, red ${(word >> 6) & 31}, ` +
                `blue ${(word >> 1) & 31} of 31; shown as red ${rgb[0]}, green ${rgb[1]}, blue ${rgb[2]}`;
            text.append(code, small);
            item.append(swatch, text);
            list.append(item);
        }
    }

    // ---- Downloads and the clipboard ------------------------------------------------------

    function baseName(name) {
        return name.replace(/^.*\//, '').replace(/\.[^.]*$/, '') || 'picture';
    }

    function save(bytes, name, type) {
        const url = URL.createObjectURL(bytes instanceof Blob ? bytes : new Blob([bytes], { type }));
        const link = document.createElement('a');
        link.href = url;
        link.download = name;
        document.body.append(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(url), 10000);
    }

    async function savePng() {
        const { picture } = state;
        if (!picture) return;
        save(await vurovi.toPng(picture), `${baseName(state.selected.name)}.png`, 'image/png');
    }

    function saveBmp() {
        const { picture } = state;
        if (!picture) return;
        save(vurovi.toBmp(picture), `${baseName(state.selected.name)}.bmp`, 'image/bmp');
    }

    // The picture as on the original screen: each row drawn 1.2 times as tall, rounded to
    // whole rows by nearest neighbour, as a true-colour PNG (640 x 400 becomes 640 x 480).
    function stretchedBlob(picture) {
        const canvas = document.createElement('canvas');
        canvas.width = picture.width;
        canvas.height = Math.round(picture.height * pixelAspect(picture));
        const context = canvas.getContext('2d');
        context.imageSmoothingEnabled = false;
        context.drawImage($('large'), 0, 0, canvas.width, canvas.height);
        return new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
    }

    async function saveStretched() {
        const { picture } = state;
        if (!picture) return;
        save(await stretchedBlob(picture), `${baseName(state.selected.name)}-screen.png`, 'image/png');
    }

    function canCopy() {
        return Boolean(navigator.clipboard && navigator.clipboard.write && globalThis.ClipboardItem);
    }

    async function copyPicture() {
        const { picture } = state;
        if (!picture) return;
        const png = new Blob([await vurovi.toPng(picture)], { type: 'image/png' });
        await navigator.clipboard.write([new ClipboardItem({ 'image/png': png })]);
        $('status').textContent = t('copied');
    }

    // Every picture with pixels as a PNG, in one ZIP (stored: PNGs are compressed already).
    // Names that repeat (the same name in two folders) get a number.
    async function saveZip() {
        const members = {};
        for (const entry of entries.filter(hasPixels)) {
            let picture;
            try {
                picture = await vurovi.decode(entry.bytes, { maxPixels: state.maxPixels });
            } catch {
                continue; // above the limit: not in the ZIP, as it is not shown
            }
            let name = `${baseName(entry.name)}.png`;
            for (let n = 2; name in members; ++n) name = `${baseName(entry.name)}-${n}.png`;
            members[name] = [await vurovi.toPng(picture), { level: 0 }];
        }
        save(fflate.zipSync(members, { mtime: new Date(1980, 0, 1) }), 'title-images.zip', 'application/zip');
    }

    // ---- The largest picture to open -------------------------------------------------------

    // The choices: the library's default (4096 × 4096), larger squares, and no limit of the
    // page's own (the module still cannot go past 4 GiB, nor the browser past its memory).
    const LIMIT_CHOICES = [vurovi.DEFAULT_MAX_PIXELS, 8192 * 8192, 16384 * 16384, Infinity]
        .filter((value, i, all) => all.indexOf(value) === i)
        .sort((a, b) => a - b);
    const LIMIT_KEY = 'vurovi.maxPixels';

    function megapixels(pixels) {
        return t('megapixels', Number((pixels / 1e6).toPrecision(3)).toLocaleString('en'));
    }

    function limitName(pixels) {
        if (pixels === Infinity) return t('anySize');
        const side = Math.sqrt(pixels);
        const square = Number.isInteger(side) ? `${t('pixels', side, side, false)}, ` : '';
        return `${square}${megapixels(pixels)}`;
    }

    function storedLimit() {
        const value = Number(storageGet(LIMIT_KEY));
        return LIMIT_CHOICES.includes(value) ? value : vurovi.DEFAULT_MAX_PIXELS;
    }

    function fillLimitChoices() {
        const setting = $('max-pixels');
        setting.title = t('limitTitle', limitName(vurovi.DEFAULT_MAX_PIXELS));
        setting.replaceChildren();
        for (const value of LIMIT_CHOICES) {
            const option = new Option(limitName(value), String(value));
            option.selected = value === state.maxPixels;
            setting.append(option);
        }
    }

    function wireLimit() {
        state.maxPixels = storedLimit();
        $('max-pixels').addEventListener('change', (event) => {
            state.maxPixels = Number(event.target.value);
            storageSet(LIMIT_KEY, event.target.value);
            // A picture the old limit refused opens now.
            if (state.selected && !state.picture) select(state.selected, false).catch(reportFailure);
        });
    }

    // ---- Pixel aspect -----------------------------------------------------------------------

    const ASPECT_KEY = 'vurovi.aspect';

    // ?aspect=screen or square, else the choice remembered, else square pixels.
    function wireAspect() {
        const asked = new URLSearchParams(location.search).get('aspect') || storageGet(ASPECT_KEY);
        state.aspect = asked === 'screen' ? 'screen' : 'square';
        $('aspect').value = state.aspect;
        $('aspect').addEventListener('change', (event) => {
            state.aspect = event.target.value;
            storageSet(ASPECT_KEY, state.aspect);
            if (state.selected) showSelected(state.selected, null);
        });
    }

    // ---- Keys ------------------------------------------------------------------------------

    function typing(target) {
        return (
            target instanceof HTMLSelectElement ||
            target instanceof HTMLTextAreaElement ||
            (target instanceof HTMLInputElement && target.type !== 'file')
        );
    }

    // The gallery follows focus: the arrows and Home/End move from the focused thumbnail, and
    // the picture they reach is shown; Delete removes the focused one.
    function onGalleryKey(event) {
        const button = event.target.closest('button');
        if (!button || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
        const buttons = galleryButtons();
        const at = buttons.indexOf(button);
        const targets = {
            ArrowRight: at + 1,
            ArrowDown: at + 1,
            ArrowLeft: at - 1,
            ArrowUp: at - 1,
            Home: 0,
            End: buttons.length - 1,
        };
        if (event.key === 'Delete' || event.key === 'Backspace') {
            event.preventDefault();
            event.stopPropagation();
            removeEntry(entryById(button.dataset.id));
            return;
        }
        if (!(event.key in targets)) return;
        event.preventDefault();
        event.stopPropagation();
        const next = buttons[(targets[event.key] + buttons.length) % buttons.length];
        const entry = entryById(next.dataset.id);
        focusThumbnail(entry);
        select(entry, false).catch(reportFailure);
    }

    // Keys anywhere else: never with Ctrl, Alt or Meta (the browser's own shortcuts), never
    // while typing or choosing in a list, and never the arrows inside the scrolled picture,
    // where they scroll it.
    function onPageKey(event) {
        if (event.defaultPrevented || event.ctrlKey || event.altKey || event.metaKey || typing(event.target)) return;
        if (entries.length === 0) return;
        const inStage = $('stage').contains(event.target);
        const at = entries.indexOf(state.selected);
        let target = null;
        switch (event.key) {
            case 'ArrowRight':
            case 'ArrowLeft':
                if (inStage || event.shiftKey) return;
                target = (at + (event.key === 'ArrowRight' ? 1 : -1) + entries.length) % entries.length;
                break;
            case 'Home':
            case 'End':
                if (inStage || event.shiftKey) return;
                target = event.key === 'Home' ? 0 : entries.length - 1;
                break;
            case '+':
            case '=':
                stepZoom(1);
                break;
            case '-':
                stepZoom(-1);
                break;
            case '0':
                state.zoom = 'fit';
                applyZoom();
                break;
            case 'f':
            case 'F':
                toggleFullscreen();
                break;
            case 'Delete':
                if (state.selected) removeEntry(state.selected);
                break;
            default:
                return;
        }
        event.preventDefault();
        if (target !== null) select(entries[target], false).catch(reportFailure);
    }

    function toggleFullscreen() {
        if (document.fullscreenElement) {
            document.exitFullscreen().catch(() => {});
        } else if (!$('stage').hidden && $('stage').requestFullscreen) {
            $('stage')
                .requestFullscreen()
                .then(() => applyZoom())
                .catch(() => {});
        }
    }

    // ---- Wiring ----------------------------------------------------------------------------

    function reportFailure(error) {
        $('status').textContent = t('failed', messageOf(error));
    }

    function wireInputs() {
        // Browsers that cannot pick a folder (most on phones) show no button for it.
        if (!('webkitdirectory' in $('folder'))) $('folder').closest('label').hidden = true;
        for (const [id, fromFolder] of [
            ['files', false],
            ['folder', true],
        ]) {
            $(id).addEventListener('change', (event) => {
                openFiles(event.target.files, fromFolder)
                    .catch(reportFailure)
                    .finally(() => (event.target.value = ''));
            });
        }
        $('sample').addEventListener('click', () => openSample().catch(reportFailure));
        const drop = $('drop');
        document.addEventListener('dragover', (event) => {
            event.preventDefault();
            drop.classList.add('over');
        });
        document.addEventListener('dragleave', (event) => {
            if (event.relatedTarget === null) drop.classList.remove('over');
        });
        document.addEventListener('drop', (event) => {
            event.preventDefault();
            drop.classList.remove('over');
            const sources = dropSources(event.dataTransfer);
            droppedFiles(sources)
                .then(({ files, fromFolder }) => openFiles(files, fromFolder))
                .catch(reportFailure);
        });
        document.addEventListener('paste', (event) => {
            const files = event.clipboardData ? Array.from(event.clipboardData.files) : [];
            if (files.length === 0 || typing(event.target)) return;
            event.preventDefault();
            openFiles(files, false).catch(reportFailure);
        });
    }

    function wireViewer() {
        for (const button of document.querySelectorAll('.zoom button')) {
            button.addEventListener('click', () => {
                state.zoom = button.dataset.zoom === 'fit' ? 'fit' : Number(button.dataset.zoom);
                applyZoom();
            });
        }
        window.addEventListener('resize', () => {
            if (state.zoom === 'fit') applyZoom();
        });
        document.addEventListener('fullscreenchange', applyZoom);
        $('encoding').addEventListener('change', (event) => {
            state.encoding = event.target.value;
            if (state.shown) showComment(state.shown);
        });
        $('save-png').addEventListener('click', () => savePng().catch(reportFailure));
        $('save-stretched').addEventListener('click', () => saveStretched().catch(reportFailure));
        $('save-bmp').addEventListener('click', saveBmp);
        $('copy').addEventListener('click', () => copyPicture().catch(reportFailure));
        $('remove').addEventListener('click', () => state.selected && removeEntry(state.selected));
        $('zip-all').addEventListener('click', () => saveZip().catch(reportFailure));
        $('clear-all').addEventListener('click', clearAll);
        $('gallery').addEventListener('keydown', onGalleryKey);
        document.addEventListener('keydown', onPageKey);
    }

    // Offline once opened from a server (a page from file:// has no service worker).
    function registerWorker() {
        if (!('serviceWorker' in navigator) || !/^https?:$/.test(location.protocol)) return;
        navigator.serviceWorker.register('sw.js').catch(() => {
            // The page works without it, online.
        });
    }

    function wire() {
        state.language = chosenLanguage();
        $('language').addEventListener('change', (event) => {
            state.language = event.target.value;
            storageSet(LANGUAGE_KEY, state.language);
            applyLanguage();
        });
        wireLimit();
        wireAspect();
        wireInputs();
        wireViewer();
        applyLanguage();
        registerWorker();
        vurovi
            .load()
            .then((codec) => {
                state.codecVersion = codec.version;
                $('footer').textContent = t('footer', codec.version);
                return openFromAddress();
            })
            .then(() => {
                document.documentElement.dataset.ready = 'true';
            })
            .catch((error) => {
                $('status').textContent = t('noDecoder', messageOf(error));
            });
    }

    wire();
})();
