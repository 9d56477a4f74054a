// Types of the vurovi package: title images ("Vesk Title(4bit)", *.vkt, *.tft) decoded by
// libvurovi compiled to WebAssembly.

/** The library's error numbers (VuroviError.code). They never change. */
export declare const errors: Readonly<{
    ARGUMENT: 1;
    TOO_SHORT: 2;
    NOT_TITLE_IMAGE: 3;
    NO_COMMENT_END: 4;
    HEADER_CUT: 5;
    TOO_MANY_PLANES: 6;
    LAYOUT: 7;
    STRIDE: 8;
    BUFFER_TOO_SMALL: 9;
    TOO_LARGE: 10;
    ABORTED: 11;
    NO_MEMORY: 16;
}>;

export type ErrorCode = (typeof errors)[keyof typeof errors];

/** A file that is not a title image, a header cut short, a picture above the limit. */
export declare class VuroviError extends Error {
    constructor(code: number, message: string);
    readonly name: 'VuroviError';
    /** One of `errors`. */
    code: number;
}

/** 16,777,216 pixels (4096 x 4096): the largest picture decode() takes unless told otherwise. */
export declare const DEFAULT_MAX_PIXELS: number;

export type Bytes = Uint8Array | ArrayBuffer | ArrayBufferView;
export type CommentEncoding = 'utf-8' | 'shift_jis';

export interface PaletteEntry {
    index: number;
    /** The colour word as stored. */
    word: number;
    /** The colour a viewer shows for it. */
    rgb: [number, number, number];
}

/** What the header, palette and row extent say; no pixels. */
export interface Info {
    width: number;
    height: number;
    planeCount: number;
    paletteLength: number;
    palette: PaletteEntry[];
    comment: string;
    commentEncoding: CommentEncoding;
    /** The comment as stored, without its line end. */
    commentBytes: Uint8Array;
    /** The bytes from the magic to the 0x1A, line end included. */
    storedComment: Uint8Array;
    wordA: number;
    wordB: number;
    paletteOffset: number;
    pixelOffset: number;
    completeRows: number;
    /** Cut short inside the palette or the rows: the rest shows colour 0. */
    truncated: boolean;
    imageLength: number;
}

export interface Picture extends Info {
    /** width * height * 4 bytes, top row first (ImageData's layout). */
    rgba: Uint8ClampedArray;
    /** The 4-bit rows a Susie viewer gets, bottom row first, each padded to 4 bytes. */
    dib4: Uint8Array;
}

export interface Scaled {
    width: number;
    height: number;
    rgba: Uint8ClampedArray;
}

export interface Thumbnail extends Scaled {
    info: Info;
}

export interface DecodeOptions {
    /** Larger pictures throw errors.TOO_LARGE; Infinity lifts the limit. */
    maxPixels?: number;
}

export interface ThumbnailOptions {
    maxWidth?: number;
    maxHeight?: number;
}

/**
 * Where decodeInto writes: an ImageData of the picture's size (in a browser; typed by its shape
 * so that no DOM types are needed), or an array of at least width * height * 4 bytes.
 */
export type Target =
    | Uint8ClampedArray
    | Uint8Array
    | { readonly data: Uint8ClampedArray; readonly width: number; readonly height: number };

/**
 * RGBA pixels kept in a codec's WebAssembly memory (Codec.imageBuffer), which that codec's
 * decodeInto fills in place. `data` views them, made anew on each read: a view read before the
 * memory grew is empty, so read it again after each call of the codec.
 */
export interface ModuleImage {
    readonly width: number;
    readonly height: number;
    readonly data: Uint8ClampedArray;
    /** Gives the bytes back to the codec; the image is unusable after it. */
    release(): void;
}

export interface Codec {
    decode(bytes: Bytes, options?: DecodeOptions): Picture;
    decodeInto(bytes: Bytes, target: Target | ModuleImage, options?: DecodeOptions): Info;
    getInfo(bytes: Bytes): Info;
    decodeScaled(bytes: Bytes, width: number, height: number): Scaled;
    thumbnail(bytes: Bytes, options?: ThumbnailOptions): Thumbnail;
    /** width x height RGBA pixels in the codec's memory, for decodeInto with no copy. */
    imageBuffer(width: number, height: number): ModuleImage;
    /** Whether the module built with WebAssembly SIMD runs. */
    simd: boolean;
    /** The library's version. */
    version: string;
    memoryBytes(): number;
}

export declare function decode(bytes: Bytes, options?: DecodeOptions): Promise<Picture>;
export declare function decodeInto(bytes: Bytes, target: Target, options?: DecodeOptions): Promise<Info>;
export declare function getInfo(bytes: Bytes): Promise<Info>;
export declare function decodeScaled(bytes: Bytes, width: number, height: number): Promise<Scaled>;
export declare function thumbnail(bytes: Bytes, options?: ThumbnailOptions): Promise<Thumbnail>;
/** A codec of its own, with synchronous functions, for loops over many files. */
export declare function load(options?: { simd?: boolean }): Promise<Codec>;
/** The largest WebAssembly memory, in bytes, any codec has held so far. */
export declare function wasmMemoryPeak(): number;
export declare function decodeComment(
    bytes: Uint8Array,
    encoding?: 'auto' | CommentEncoding,
): { text: string; encoding: CommentEncoding };
/** The .bmp file a Susie viewer makes of the picture. */
export declare function toBmp(picture: Picture): Uint8Array;
/** A 4-bit indexed PNG with the viewer's colours, the comment and the header words. */
export declare function toPng(picture: Picture): Promise<Uint8Array>;
