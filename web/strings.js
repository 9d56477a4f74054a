// The page's words in English and Japanese (most comments in title images are Japanese, so
// many of the people who open them read Japanese). A classic script, as app.js, for file://.
// Each entry is a text or a function of the values it names.
'use strict';

globalThis.vuroviStrings = {
    en: {
        title: 'Title image viewer',
        intro: 'Opens “Vesk Title(4bit)” pictures (*.vkt, *.tft) in this browser. Nothing is uploaded: the pictures are decoded on this device.',
        language: 'Language',
        keys: 'Keys: ← → previous and next picture, Home and End first and last, + and − zoom, 0 fit, F full screen, Delete removes the picture, Ctrl+V pastes files.',
        dropHere: 'Drop title images or whole folders here, paste them, or',
        chooseFiles: 'Choose files',
        chooseFolder: 'Choose a folder',
        trySample: 'Try a sample',
        largest: 'Largest picture to open',
        aspect: 'Pixels',
        aspectSquare: 'square',
        aspectScreen: 'as on the original screen (1 : 1.2 for 640 × 400 and 320 × 200)',
        gallery: 'Opened files',
        zipAll: 'Download all as ZIP',
        clearAll: 'Clear all',
        viewer: 'The chosen picture',
        zoom: 'Zoom',
        fit: 'Fit',
        savePng: 'Download PNG',
        saveStretched: 'Download stretched PNG',
        stretchedTitle: 'The picture as on the original screen, each row 1.2 times as tall',
        saveBmp: 'Download BMP',
        bmpTitle: 'The 4-bit bitmap a Susie viewer gets',
        copy: 'Copy picture',
        copied: 'The picture is on the clipboard.',
        remove: 'Remove',
        size: 'Size',
        planes: 'Planes',
        file: 'File',
        comment: 'Comment',
        commentEncoding: 'Comment encoding',
        automatic: 'automatic',
        palette: 'Palette',
        noComment: '(no comment)',
        footer: (version) => `Decoded by libvurovi ${version} compiled to WebAssembly.`,
        picture: (name, width, height) => `${name}, ${width} × ${height} pixels`,
        pixels: (width, height, none) => `${width} × ${height} pixels${none ? ' (an empty picture)' : ''}`,
        planeText: (planes, colours) => `${planes} (${colours} ${colours === 1 ? 'colour' : 'colours'})`,
        bytes: (n) => `${n.toLocaleString('en')} bytes`,
        shownAs: (name, notUtf8) => `shown as ${name}${notUtf8 ? ' (it is not valid UTF-8)' : ''}`,
        cutFlag: 'cut short',
        notOpenedFlag: 'not opened',
        opening: (done, total) => `Opening ${done} of ${total}…`,
        status: ({ pictures, cut, failed, skipped, repeated }) => {
            const parts = [`${pictures} ${pictures === 1 ? 'picture' : 'pictures'}`];
            if (cut > 0) parts.push(`${cut} cut short`);
            if (failed > 0) parts.push(`${failed} ${failed === 1 ? 'file' : 'files'} not opened`);
            if (skipped > 0) parts.push(`${skipped} other ${skipped === 1 ? 'file' : 'files'} in the folder skipped`);
            if (repeated > 0) parts.push(`${repeated} already open`);
            return parts.join(', ') + '.';
        },
        failed: (message) => `Something went wrong: ${message}`,
        noDecoder: (message) => `This browser cannot run the decoder: ${message}`,
        urlFailed: (url, message) => `${url} could not be opened: ${message}`,
        unreadable: (message) => `This file could not be read (${message}).`,
        tooShort: 'This is not a title image: it is shorter than the 4 bytes “QV27” every title image begins with.',
        notTitle: 'This is not a title image: it does not begin with “QV27”.',
        noCommentEnd: 'This title image is cut short or damaged: its comment never ends (there is no 0x1A byte), so the size of the picture is missing.',
        headerCut: 'This title image is cut short inside its header: the size of the picture is missing.',
        tooManyPlanes: 'This title image is damaged: it claims more than 4 planes.',
        cannotShow: (message) => `This picture cannot be shown here: ${message}.`,
        cannotDecode: (message) => `This file cannot be decoded: ${message}.`,
        overLimit: (width, height, size, limit, megabytes) =>
            `This picture is ${width} × ${height} pixels (${size}), more than the largest picture this page opens now: ${limit}. ` +
            `To open it, raise “Largest picture to open” at the top of the page; showing it takes about ${megabytes} MB of memory.`,
        cutPalette: (colours, paletteLength, height) =>
            `The file is cut short inside the palette: ${colours} of ${paletteLength} colours and none of the ${height} rows are there. What is missing is shown as colour 0.`,
        cutRows: (rows, height, missing) =>
            `The file is cut short: only the top ${rows} of ${height} rows are whole; the last ${missing} ${missing === 1 ? 'row is' : 'rows are'} shown as colour 0 where the bytes are missing.`,
        megapixels: (n) => `${n} megapixels`,
        anySize: 'any size the memory allows',
        limitTitle: (name) => `Larger pictures show only their thumbnail and details. The default is ${name}.`,
    },
    ja: {
        title: 'タイトル画像ビューア',
        intro: '「Vesk Title(4bit)」の画像（*.vkt、*.tft）をこのブラウザで開きます。何もアップロードされません。画像はこの端末の中で展開されます。',
        language: '言語',
        keys: 'キー：← → 前と次の画像、Home と End 最初と最後、+ と − 拡大・縮小、0 ウィンドウに合わせる、F 全画面、Delete 画像を閉じる、Ctrl+V ファイルを貼り付け。',
        dropHere: 'タイトル画像やフォルダをここにドロップするか貼り付けてください。または',
        chooseFiles: 'ファイルを選ぶ',
        chooseFolder: 'フォルダを選ぶ',
        trySample: 'サンプルを見る',
        largest: '開く画像の最大サイズ',
        aspect: 'ピクセル',
        aspectSquare: '正方形',
        aspectScreen: '当時の画面どおり（640 × 400 と 320 × 200 は 1 : 1.2）',
        gallery: '開いたファイル',
        zipAll: 'すべて ZIP でダウンロード',
        clearAll: 'すべて閉じる',
        viewer: '選んだ画像',
        zoom: '表示倍率',
        fit: '合わせる',
        savePng: 'PNG をダウンロード',
        saveStretched: '縦に伸ばした PNG をダウンロード',
        stretchedTitle: '当時の画面どおり、各行を 1.2 倍の高さにした画像',
        saveBmp: 'BMP をダウンロード',
        bmpTitle: 'Susie のビューアが受け取る 4 ビットのビットマップ',
        copy: '画像をコピー',
        copied: '画像をクリップボードにコピーしました。',
        remove: '閉じる',
        size: 'サイズ',
        planes: 'プレーン数',
        file: 'ファイル',
        comment: 'コメント',
        commentEncoding: 'コメントの文字コード',
        automatic: '自動',
        palette: 'パレット',
        noComment: '（コメントなし）',
        footer: (version) => `WebAssembly にコンパイルした libvurovi ${version} で展開しています。`,
        picture: (name, width, height) => `${name}、${width} × ${height} ピクセル`,
        pixels: (width, height, none) => `${width} × ${height} ピクセル${none ? '（空の画像）' : ''}`,
        planeText: (planes, colours) => `${planes}（${colours} 色）`,
        bytes: (n) => `${n.toLocaleString('ja')} バイト`,
        shownAs: (name, notUtf8) => `${name} として表示${notUtf8 ? '（UTF-8 として正しくないため）' : ''}`,
        cutFlag: '途中で切れています',
        notOpenedFlag: '開けません',
        opening: (done, total) => `${total} 件中 ${done} 件を開いています…`,
        status: ({ pictures, cut, failed, skipped, repeated }) => {
            const parts = [`画像 ${pictures} 枚`];
            if (cut > 0) parts.push(`途中で切れたもの ${cut} 枚`);
            if (failed > 0) parts.push(`開けないファイル ${failed} 件`);
            if (skipped > 0) parts.push(`フォルダ内のほかのファイル ${skipped} 件は読み飛ばし`);
            if (repeated > 0) parts.push(`${repeated} 件はすでに開いています`);
            return parts.join('、') + '。';
        },
        failed: (message) => `問題が起きました：${message}`,
        noDecoder: (message) => `このブラウザでは展開できません：${message}`,
        urlFailed: (url, message) => `${url} を開けませんでした：${message}`,
        unreadable: (message) => `このファイルを読めませんでした（${message}）。`,
        tooShort: 'タイトル画像ではありません。すべてのタイトル画像の先頭にある 4 バイトの「QV27」より短いファイルです。',
        notTitle: 'タイトル画像ではありません。「QV27」で始まっていません。',
        noCommentEnd: 'このタイトル画像は途中で切れているか壊れています。コメントが終わらない（0x1A がない）ため、画像のサイズがわかりません。',
        headerCut: 'このタイトル画像はヘッダの途中で切れています。画像のサイズがわかりません。',
        tooManyPlanes: 'このタイトル画像は壊れています。プレーン数が 4 を超えています。',
        cannotShow: (message) => `この画像はここでは表示できません：${message}。`,
        cannotDecode: (message) => `このファイルは展開できません：${message}。`,
        overLimit: (width, height, size, limit, megabytes) =>
            `この画像は ${width} × ${height} ピクセル（${size}）で、いま開ける最大サイズ（${limit}）を超えています。` +
            `開くにはページ上部の「開く画像の最大サイズ」を上げてください。表示には約 ${megabytes} MB のメモリを使います。`,
        cutPalette: (colours, paletteLength, height) =>
            `ファイルがパレットの途中で切れています。${paletteLength} 色のうち ${colours} 色だけがあり、${height} 行はどれもありません。ない部分は色 0 で表示します。`,
        cutRows: (rows, height, missing) =>
            `ファイルが途中で切れています。${height} 行のうち上の ${rows} 行だけが完全で、残りの ${missing} 行はデータのない部分を色 0 で表示します。`,
        megapixels: (n) => `${n} メガピクセル`,
        anySize: 'メモリの許すかぎり',
        limitTitle: (name) => `これより大きい画像はサムネイルと詳細だけを表示します。既定は ${name} です。`,
    },
};
