// The page: files in through the pickers or a drop, a gallery of what they hold, one picture
// large. A classic script over the global `vurovi` (vurovi.bundle.js), so that the page also
// works opened from file://. Every file is handled on its own: one that fails shows why and
// leaves the others, and the page, as they were.
'use strict';

(function () {
    const { errors } = vurovi;
    const $ = (id) => document.getElementById(id);

    // Each opened file: { name, size, bytes, info } or { name, size, error }. Only the file's
    // bytes, its info and a small thumbnail are kept; the chosen picture is decoded again
    // when it is shown (about a millisecond), so that a folder of hundreds of pictures does
    // not hold all their pixels. The thumbnail is decoded at its own size, so that a header
    // claiming a huge picture costs no more than a small one.
    const entries = [];
    const state = {
        selected: -1,
        picture: null, // the chosen picture, decoded
        shown: null, // what the details show: the picture, or only its info when it is not opened
        zoom: 'fit',
        encoding: 'auto',
        maxPixels: vurovi.DEFAULT_MAX_PIXELS,
    };

    // ---- Reading files ----------------------------------------------------------------

    const TITLE_NAME = /\.(vkt|tft)$/i;

    async function openFiles(files, fromFolder) {
        const list = Array.from(files);
        // A folder brings whatever it holds; only the title images in it are opened.
        const chosen = fromFolder ? list.filter((f) => TITLE_NAME.test(f.name)) : list;
        const skipped = list.length - chosen.length;
        chosen.sort((a, b) => displayName(a).localeCompare(displayName(b), undefined, { numeric: true }));
        const first = entries.length;
        for (const file of chosen) await openFile(file);
        showStatus(skipped);
        if (chosen.length > 0) await select(first);
    }

    function displayName(file) {
        return file.webkitRelativePath || file.relativePath || file.name;
    }

    async function openFile(file) {
        const entry = { name: displayName(file), size: file.size };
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
        addThumbnail(entries.length - 1, thumbnail);
    }

    // Files and folders from a drop: folders are walked, all their levels.
    async function droppedFiles(dataTransfer) {
        const items = Array.from(dataTransfer.items || []);
        const roots = items.map((item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null));
        if (roots.length === 0 || roots.some((root) => root === null)) {
            return { files: Array.from(dataTransfer.files), fromFolder: false };
        }
        const files = [];
        let fromFolder = false;
        for (const root of roots) {
            if (root.isDirectory) fromFolder = true;
            await collect(root, files);
        }
        return { files, fromFolder };
    }

    async function collect(entry, files) {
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
            for (const child of batch) await collect(child, files);
        }
    }

    function withPath(file, path) {
        try {
            Object.defineProperty(file, 'relativePath', { value: path });
        } catch {
            // A file that takes no property is shown by its name alone.
        }
        return file;
    }

    // ---- What went wrong, in words ----------------------------------------------------------

    function problemText(error, info) {
        if (error instanceof vurovi.VuroviError && error.code === errors.TOO_LARGE && info) {
            if (info.width * info.height > state.maxPixels) return limitText(info);
        }
        if (!(error instanceof vurovi.VuroviError)) {
            return `This file could not be read (${error && error.message ? error.message : error}).`;
        }
        switch (error.code) {
            case errors.TOO_SHORT:
                return 'This is not a title image: it is shorter than the 4 bytes “QV27” every title image begins with.';
            case errors.NOT_TITLE_IMAGE:
                return 'This is not a title image: it does not begin with “QV27”.';
            case errors.NO_COMMENT_END:
                return 'This title image is cut short or damaged: its comment never ends (there is no 0x1A byte), so the size of the picture is missing.';
            case errors.HEADER_CUT:
                return 'This title image is cut short inside its header: the size of the picture is missing.';
            case errors.TOO_MANY_PLANES:
                return 'This title image is damaged: it claims more than 4 planes.';
            case errors.TOO_LARGE:
            case errors.NO_MEMORY:
                return `This picture cannot be shown here: ${error.message}.`;
            default:
                return `This file cannot be decoded: ${error.message}.`;
        }
    }

    // A picture above the limit: how large it is, the limit, and how to raise it.
    function limitText(info) {
        const pixels = info.width * info.height;
        // Measured in Chromium: the colours and the 4-bit rows in the module and copied out of
        // it, the canvas, and the browser's copy on the way in come to about 17 bytes a pixel.
        const megabytes = Math.ceil((pixels * 17) / 1e6).toLocaleString('en');
        return (
            `This picture is ${info.width} × ${info.height} pixels (${megapixels(pixels)}), more than ` +
            `the largest picture this page opens now: ${limitName(state.maxPixels)}. To open it, raise ` +
            `“Largest picture to open” at the top of the page; showing it takes about ${megabytes} MB of memory.`
        );
    }

    // What is missing from a picture that is cut short; '' for a whole one.
    function cutText(picture) {
        if (!picture.truncated) return '';
        const { height, completeRows, paletteOffset, pixelOffset, imageLength, paletteLength } = picture;
        if (imageLength < pixelOffset) {
            const colours = Math.max(0, Math.floor((imageLength - paletteOffset) / 2));
            return (
                `The file is cut short inside the palette: ${colours} of ${paletteLength} colours and ` +
                `none of the ${height} rows are there. What is missing is shown as colour 0.`
            );
        }
        const missing = height - completeRows;
        return (
            `The file is cut short: only the top ${completeRows} of ${height} rows are whole; ` +
            `the last ${missing} ${missing === 1 ? 'row is' : 'rows are'} shown as colour 0 where the bytes are missing.`
        );
    }

    function showStatus(skipped) {
        const pictures = entries.filter((e) => e.info).length;
        const failed = entries.length - pictures;
        const cut = entries.filter((e) => e.info && e.info.truncated).length;
        const parts = [`${pictures} ${pictures === 1 ? 'picture' : 'pictures'}`];
        if (cut > 0) parts.push(`${cut} cut short`);
        if (failed > 0) parts.push(`${failed} ${failed === 1 ? 'file' : 'files'} not opened`);
        if (skipped > 0) parts.push(`${skipped} other ${skipped === 1 ? 'file' : 'files'} in the folder skipped`);
        $('status').textContent = parts.join(', ') + '.';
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

    function addThumbnail(index, thumbnail) {
        const entry = entries[index];
        const item = document.createElement('li');
        const button = document.createElement('button');
        button.type = 'button';
        button.dataset.index = String(index);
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
        caption.textContent = entry.name;
        const small = document.createElement('small');
        if (entry.info) {
            small.textContent = `${entry.info.width} × ${entry.info.height}`;
            if (entry.info.truncated) small.append(flag('cut short', 'cut'));
        } else {
            small.append(flag('not opened', ''));
        }
        caption.append(small);
        button.append(frame, caption);
        button.addEventListener('click', () => select(index).catch(reportFailure));
        item.append(button);
        $('gallery').append(item);
    }

    function flag(text, kind) {
        const span = document.createElement('span');
        span.className = `flag ${kind}`.trim();
        span.textContent = ` · ${text}`;
        return span;
    }

    // ---- The chosen picture ----------------------------------------------------------------

    async function select(index) {
        state.selected = index;
        const entry = entries[index];
        let picture = null;
        let error = entry.error;
        if (entry.bytes) {
            try {
                picture = await vurovi.decode(entry.bytes, { maxPixels: state.maxPixels });
            } catch (failure) {
                error = failure;
            }
        }
        if (state.selected !== index) return; // another picture was chosen meanwhile
        state.picture = picture;
        // A picture above the limit still has its size, palette and comment from the header.
        state.shown = picture || (entry.bytes ? entry.info : null);
        for (const button of $('gallery').querySelectorAll('button')) {
            button.setAttribute('aria-current', String(Number(button.dataset.index) === index));
        }
        $('viewer').hidden = false;
        const problem = $('problem');
        const text = picture ? cutText(picture) : problemText(error, entry.info);
        problem.hidden = text === '';
        problem.textContent = text;
        problem.className = picture ? 'problem cut' : 'problem';
        const empty = !picture || picture.width === 0 || picture.height === 0;
        $('stage').hidden = empty;
        $('details').hidden = !state.shown;
        $('save-png').disabled = empty;
        $('save-bmp').disabled = !picture;
        document.querySelector('.zoom').hidden = empty;
        document.querySelector('.downloads').hidden = !picture;
        $('bytes').textContent = `${entry.size.toLocaleString('en')} bytes`;
        if (picture) {
            drawPicture($('large'), picture);
            applyZoom();
        } else {
            $('large').width = 0; // frees the pixels of the picture shown before
        }
        if (state.shown) {
            const { width, height, planeCount, paletteLength } = state.shown;
            const none = width === 0 || height === 0;
            $('size').textContent = `${width} × ${height} pixels${none ? ' (an empty picture)' : ''}`;
            $('planes').textContent = `${planeCount} (${paletteLength} ${paletteLength === 1 ? 'colour' : 'colours'})`;
            showComment(state.shown);
            showPalette(state.shown);
        }
        // Last: the name says the view is complete.
        $('name').textContent = entry.name;
    }

    // Fit: the largest whole zoom that fits the stage's width and the window's height, or a
    // fraction for pictures larger than that; the pixels stay hard-edged either way.
    function applyZoom() {
        const picture = state.picture;
        if (!picture || picture.width === 0 || picture.height === 0) return;
        const { width, height } = picture;
        let zoom = state.zoom;
        if (zoom === 'fit') {
            const room = Math.min($('stage').clientWidth / width, (window.innerHeight * 0.7) / height);
            zoom = room >= 1 ? Math.min(8, Math.floor(room)) : room;
        }
        const canvas = $('large');
        canvas.style.width = `${width * zoom}px`;
        canvas.style.height = `${height * zoom}px`;
        canvas.dataset.zoom = String(zoom);
        for (const button of document.querySelectorAll('.zoom button')) {
            button.setAttribute('aria-pressed', String(button.dataset.zoom === String(state.zoom)));
        }
    }

    const ENCODING_NAMES = { 'utf-8': 'UTF-8', shift_jis: 'Shift-JIS' };

    function showComment(picture) {
        const comment = $('comment');
        const used = $('encoding-used');
        if (picture.commentBytes.length === 0) {
            comment.textContent = '(no comment)';
            comment.className = 'comment empty';
            used.textContent = '';
            return;
        }
        const { text, encoding } = vurovi.decodeComment(picture.commentBytes, state.encoding);
        comment.textContent = text;
        comment.className = 'comment';
        comment.lang = encoding === 'shift_jis' ? 'ja' : '';
        used.textContent =
            state.encoding === 'auto'
                ? `shown as ${ENCODING_NAMES[encoding]}${encoding === 'shift_jis' ? ' (it is not valid UTF-8)' : ''}`
                : '';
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

    // ---- Downloads ---------------------------------------------------------------------------

    function baseName(name) {
        return name.replace(/^.*\//, '').replace(/\.[^.]*$/, '') || 'picture';
    }

    function save(bytes, name, type) {
        const url = URL.createObjectURL(new Blob([bytes], { type }));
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
        save(await vurovi.toPng(picture), `${baseName(entries[state.selected].name)}.png`, 'image/png');
    }

    function saveBmp() {
        const { picture } = state;
        if (!picture) return;
        save(vurovi.toBmp(picture), `${baseName(entries[state.selected].name)}.bmp`, 'image/bmp');
    }

    // ---- The largest picture to open -------------------------------------------------------

    // The choices: the library's default (4096 × 4096), larger squares, and no limit of the
    // page's own (the module still cannot go past 4 GiB, nor the browser past its memory).
    const LIMIT_CHOICES = [vurovi.DEFAULT_MAX_PIXELS, 8192 * 8192, 16384 * 16384, Infinity]
        .filter((value, i, all) => all.indexOf(value) === i)
        .sort((a, b) => a - b);
    const LIMIT_KEY = 'vurovi.maxPixels';

    function megapixels(pixels) {
        return `${Number((pixels / 1e6).toPrecision(3)).toLocaleString('en')} megapixels`;
    }

    function limitName(pixels) {
        if (pixels === Infinity) return 'any size the memory allows';
        const side = Math.sqrt(pixels);
        const square = Number.isInteger(side) ? `${side} × ${side} pixels, ` : '';
        return `${square}${megapixels(pixels)}`;
    }

    // The setting is remembered in this browser; where storage is refused it lasts the visit.
    function storedLimit() {
        try {
            const value = Number(localStorage.getItem(LIMIT_KEY));
            return LIMIT_CHOICES.includes(value) ? value : vurovi.DEFAULT_MAX_PIXELS;
        } catch {
            return vurovi.DEFAULT_MAX_PIXELS;
        }
    }

    function wireLimit() {
        const setting = $('max-pixels');
        state.maxPixels = storedLimit();
        setting.title =
            `Larger pictures show only their thumbnail and details. The default is ${limitName(vurovi.DEFAULT_MAX_PIXELS)}.`;
        for (const value of LIMIT_CHOICES) {
            const option = new Option(limitName(value), String(value));
            option.selected = value === state.maxPixels;
            setting.append(option);
        }
        setting.addEventListener('change', () => {
            state.maxPixels = Number(setting.value);
            try {
                localStorage.setItem(LIMIT_KEY, setting.value);
            } catch {
                // Not remembered; it still holds for this visit.
            }
            // A picture the old limit refused opens now.
            if (state.selected >= 0 && !state.picture) select(state.selected).catch(reportFailure);
        });
    }

    // ---- Wiring ----------------------------------------------------------------------------

    function reportFailure(error) {
        $('status').textContent = `Something went wrong: ${error && error.message ? error.message : error}`;
    }

    function wire() {
        // Browsers that cannot pick a folder (most on phones) show no button for it.
        if (!('webkitdirectory' in $('folder'))) $('folder').closest('label').hidden = true;
        $('files').addEventListener('change', (event) => {
            openFiles(event.target.files, false).catch(reportFailure).finally(() => (event.target.value = ''));
        });
        $('folder').addEventListener('change', (event) => {
            openFiles(event.target.files, true).catch(reportFailure).finally(() => (event.target.value = ''));
        });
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
            droppedFiles(event.dataTransfer)
                .then(({ files, fromFolder }) => openFiles(files, fromFolder))
                .catch(reportFailure);
        });
        for (const button of document.querySelectorAll('.zoom button')) {
            button.addEventListener('click', () => {
                state.zoom = button.dataset.zoom === 'fit' ? 'fit' : Number(button.dataset.zoom);
                applyZoom();
            });
        }
        window.addEventListener('resize', () => {
            if (state.zoom === 'fit') applyZoom();
        });
        $('encoding').addEventListener('change', (event) => {
            state.encoding = event.target.value;
            if (state.shown) showComment(state.shown);
        });
        wireLimit();
        $('save-png').addEventListener('click', () => savePng().catch(reportFailure));
        $('save-bmp').addEventListener('click', saveBmp);
        document.addEventListener('keydown', (event) => {
            if (event.target instanceof HTMLSelectElement || entries.length === 0) return;
            if (event.key === 'ArrowRight' || event.key === 'ArrowLeft') {
                const step = event.key === 'ArrowRight' ? 1 : -1;
                select((state.selected + step + entries.length) % entries.length).catch(reportFailure);
            }
        });
        vurovi
            .load()
            .then((codec) => {
                $('footer').textContent = `Decoded by libvurovi ${codec.version} compiled to WebAssembly.`;
                document.documentElement.dataset.ready = 'true';
            })
            .catch((error) => {
                $('status').textContent = `This browser cannot run the decoder: ${error.message}`;
            });
    }

    wire();
})();
