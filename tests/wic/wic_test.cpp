// The registered vurovi-wic.dll as Windows programs meet it: through IWICImagingFactory
// alone (the decoder is found by the file's content, whatever its name), and the thumbnail
// provider through CoCreateInstance, as Explorer starts it. Run by wic_cycle.sh between
// registration and removal. Every sample must give exactly the colours of its .bmp; hostile
// and cut files give an error or the picture the library decodes, never a crash.
#include <windows.h>
// <windows.h> first: the others need its types.
#include <gtest/gtest.h>
#include <shlwapi.h>
#include <thumbcache.h>
#include <wincodec.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vurovi/vurovi.h"

namespace {

// {1AC75618-9F9F-46CD-B3DA-B4E4BEEC212C}: the decoder's container format.
const GUID kContainerFormat = {
    0x1ac75618, 0x9f9f, 0x46cd, {0xb3, 0xda, 0xb4, 0xe4, 0xbe, 0xec, 0x21, 0x2c}};
// {3C9AA128-1DDE-4ADA-8C2A-68082D0671DE}: the thumbnail provider.
const CLSID kThumbnailClsid = {
    0x3c9aa128, 0x1dde, 0x4ada, {0x8c, 0x2a, 0x68, 0x08, 0x2d, 0x06, 0x71, 0xde}};

// {45C55208-54D1-454F-840A-5B458F7F38D8}: the decoder.
const CLSID kDecoderClsid = {
    0x45c55208, 0x54d1, 0x454f, {0x84, 0x0a, 0x5b, 0x45, 0x8f, 0x7f, 0x38, 0xd8}};

// With --direct DLL, the objects come from the module's own class factory instead of the
// registry: for a registration the process cannot see (Wine's HKEY_CLASSES_ROOT has no
// per-user classes).
HMODULE g_direct = nullptr;

// The class's object, from the registry or from the module.
HRESULT CreateObject(REFCLSID clsid, REFIID iid, void** object) {
    // Without --direct the class comes from the registry's in-process server, as any client would
    // get it; otherwise the loaded module's exported DllGetClassObject is asked for its class
    // factory.
    if (g_direct == nullptr)
        return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object);
    typedef HRESULT(WINAPI * GetClassObject)(REFCLSID, REFIID, void**);
    // GetProcAddress returns a FARPROC, so the cast goes through void* to give the export its COM
    // signature; a module without that export makes every creation fail with E_FAIL.
    auto get = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(g_direct, "DllGetClassObject")));
    if (get == nullptr) return E_FAIL;
    IClassFactory* factory = nullptr;
    HRESULT hr = get(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    // The factory is released on both outcomes; only the object, if one was made, goes back to the
    // caller, who owns its reference.
    hr = factory->CreateInstance(nullptr, iid, object);
    factory->Release();
    return hr;
}

// Base names under samples/: each has a .vkt to decode and a .bmp holding the colours it must
// give.
const char* const kSamples[] = {"tiny", "demo", "rings", "boing"};

using Bytes = std::vector<uint8_t>;

// A missing or unreadable file gives an empty vector rather than an error, so callers check sizes
// themselves.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Paths are rooted at the VUROVI_SOURCE_DIR macro, so the tests read the same files from any
// working directory.
std::string SourcePath(const std::string& relative) {
    return std::string(VUROVI_SOURCE_DIR) + "/" + relative;
}

// A picture as colours 0xAARRGGBB, top row first.
struct Picture {
    UINT width = 0;
    UINT height = 0;
    // width * height entries, row by row; pixel (x, y) is at y * width + x, as Crop reads it.
    std::vector<uint32_t> colours;
};

// Little-endian read of four bytes; the top byte is widened to uint32_t before its shift so that a
// value of 0x80 or more does not shift into the sign bit of int.
uint32_t Le32(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// A sample's .bmp: the 4-bit bottom-up DIB the Susie module gives.
Picture LoadBmp(const std::string& path) {
    const Bytes bmp = ReadFile(path);
    Picture picture;
    // Under 118 bytes (54 bytes of file and info header plus 16 palette entries of 4 bytes) the
    // picture stays empty with width 0.
    if (bmp.size() < 54 + 64) return picture;
    // Offset 10 holds where the pixel bits start and offset 14 the info header's size; the palette
    // follows that header, so it starts at 14 + header.
    const uint32_t bits = Le32(bmp, 10), header = Le32(bmp, 14);
    picture.width = Le32(bmp, 18);
    picture.height = Le32(bmp, 22);
    // Each 4-bit row takes (width + 1) / 2 bytes, padded up to a multiple of 4: width 9 gives 5
    // bytes, padded to 8.
    const size_t stride = ((picture.width + 1) / 2 + 3) / 4 * 4;
    for (UINT y = 0; y < picture.height; ++y) {
        // The file stores the bottom row first, so output row y comes from file row height - 1 -
        // y.
        const uint8_t* row = &bmp[bits + (picture.height - 1 - y) * stride];
        for (UINT x = 0; x < picture.width; ++x) {
            // The high nibble holds the even column and the low nibble the odd one: x = 5 is the
            // low nibble of byte 2.
            const int index = (row[x / 2] >> ((x & 1) ? 0 : 4)) & 0x0F;
            // Palette entries are B, G, R, 0 bytes, which Le32 reads as 0x00RRGGBB; the top byte
            // is replaced with opaque alpha.
            picture.colours.push_back(0xFF000000u |
                                      (Le32(bmp, 14 + header + index * 4) & 0xFFFFFF));
        }
    }
    return picture;
}

// A COM pointer released at the end of its scope.
template <typename T>
struct Com {
    T* p = nullptr;
    ~Com() {
        if (p != nullptr) p->Release();
    }
    T* operator->() const { return p; }
    // For COM out-parameters: the callee writes its pointer, with a reference, into p; the tests
    // call it only on empty Coms, so no held reference is overwritten.
    T** out() { return &p; }
    // The same slot as void**, for CoCreateInstance, QueryInterface and CreateObject, which take
    // an untyped out-parameter.
    void** raw() { return reinterpret_cast<void**>(&p); }
};

// Each test gets its own WIC imaging factory in SetUp; the helpers go through it, so COM must
// already be started by main.
class Wic : public ::testing::Test {
  protected:
    void SetUp() override {
        // An ASSERT in SetUp keeps the test body from running at all when WIC cannot be created.
        ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr,
                                                  CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                                  factory.raw()));
    }

    // A decoder for the bytes, found by the factory from their content.
    HRESULT Open(const Bytes& bytes, IWICBitmapDecoder** decoder, Com<IWICStream>* stream) {
        // The stream reads `bytes` in place, so `bytes` must outlive both the stream and the
        // decoder; the caller's Com keeps the stream alive as long as the decoder.
        HRESULT hr = factory->CreateStream(stream->out());
        if (SUCCEEDED(hr))
            hr = (*stream)->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                                 static_cast<DWORD>(bytes.size()));
        // *stream->out() is the stream pointer itself, passed on as the IStream that IWICStream
        // derives from.
        if (SUCCEEDED(hr)) hr = OpenStream(*stream->out(), decoder);
        return hr;
    }

    // Through the factory, which finds the decoder by content; or the module's decoder.
    HRESULT OpenStream(IStream* stream, IWICBitmapDecoder** decoder) {
        *decoder = nullptr;
        // With no preferred vendor, CreateDecoderFromStream tries the registered decoders against
        // the stream's content, which is how ours is found by its bytes.
        if (g_direct == nullptr)
            return factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand,
                                                    decoder);
        // With --direct the module's decoder is created and initialized by hand, skipping WIC's
        // content match; that is why OtherBytesFindNoDecoder expects a different error in this
        // mode.
        HRESULT hr =
            CreateObject(kDecoderClsid, IID_IWICBitmapDecoder, reinterpret_cast<void**>(decoder));
        if (SUCCEEDED(hr)) hr = (*decoder)->Initialize(stream, WICDecodeMetadataCacheOnDemand);
        // A decoder whose Initialize failed is released so that *decoder is null whenever hr is a
        // failure.
        if (FAILED(hr) && *decoder != nullptr) {
            (*decoder)->Release();
            *decoder = nullptr;
        }
        return hr;
    }

    // The colours of a rectangle through CopyPixels and CopyPalette.
    void Indexed(IWICBitmapFrameDecode* frame, const WICRect& rect, UINT stride_slack,
                 std::vector<uint32_t>* colours) {
        Com<IWICPalette> palette;
        ASSERT_HRESULT_SUCCEEDED(factory->CreatePalette(palette.out()));
        ASSERT_HRESULT_SUCCEEDED(frame->CopyPalette(palette.p));
        WICColor table[256] = {};
        UINT count = 0;
        ASSERT_HRESULT_SUCCEEDED(palette->GetColors(256, table, &count));
        // The frame's format is 4bpp indexed, so its palette must hold exactly 16 entries, one for
        // each nibble value.
        ASSERT_EQ(count, 16u);
        // A 4-bit row of Width pixels needs (Width + 1) / 2 bytes; stride_slack adds unused bytes
        // to each row so that the frame must honour the stride rather than pack rows. Width 11
        // with slack 2 gives 6 + 2 = 8.
        const UINT stride = (rect.Width + 1) / 2 + stride_slack;
        // Filled with 0xAB so that bytes the frame never writes stand out; the spare-nibble check
        // below relies on it.
        Bytes pixels(static_cast<size_t>(stride) * rect.Height, 0xAB);
        ASSERT_HRESULT_SUCCEEDED(
            frame->CopyPixels(&rect, stride, static_cast<UINT>(pixels.size()), pixels.data()));
        colours->clear();
        for (INT y = 0; y < rect.Height; ++y)
            for (INT x = 0; x < rect.Width; ++x) {
                // Column x of row y is in byte y * stride + x / 2, in the high nibble for even x.
                const uint8_t byte = pixels[y * stride + x / 2];
                colours->push_back(table[(byte >> ((x & 1) ? 0 : 4)) & 0x0F]);
            }
        if (rect.Width % 2 == 1) {  // the spare nibble of an odd width is 0
            for (INT y = 0; y < rect.Height; ++y) {
                // The last byte of a row holds the final pixel in its high nibble; a frame that
                // skipped the low nibble would leave the fill's B there.
                EXPECT_EQ(pixels[y * stride + rect.Width / 2] & 0x0F, 0);
            }
        }
    }

    // Defined after the first test; its ASSERTs end only this call, not the caller's loop.
    void ExpectFileDecodes(const wchar_t* path, const Picture& expected);

    // Created in SetUp and released when the fixture is destroyed, after the test body's own Com
    // objects have gone out of scope.
    Com<IWICImagingFactory> factory;
};

// Takes the rectangle's pixels row by row from the expected picture, in the order Indexed gives
// them; the rectangle must lie inside the picture.
std::vector<uint32_t> Crop(const Picture& picture, const WICRect& rect) {
    std::vector<uint32_t> colours;
    for (INT y = rect.Y; y < rect.Y + rect.Height; ++y)
        for (INT x = rect.X; x < rect.X + rect.Width; ++x)
            colours.push_back(picture.colours[y * picture.width + x]);
    return colours;
}

// Each sample, saved under a name that says nothing of its format, opened by file name.
TEST_F(Wic, FindsEverySampleByContentWithAWrongExtension) {
    for (const char* name : kSamples) {
        SCOPED_TRACE(name);
        // LoadBmp returns width 0 for a missing or short .bmp, which stops the test here.
        const Picture expected = LoadBmp(SourcePath("samples/") + name + ".bmp");
        ASSERT_GT(expected.width, 0u);
        wchar_t folder[MAX_PATH], path[MAX_PATH];
        ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
        // With unique 0, GetTempFileNameW creates the file itself and gives it a .tmp name, so
        // nothing in the name points to the format.
        ASSERT_NE(GetTempFileNameW(folder, L"vkt", 0, path), 0u);  // a .tmp file
        const Bytes bytes = ReadFile(SourcePath("samples/") + name + ".vkt");
        // _wfopen because the temporary path is wide; the file is written and closed before WIC
        // opens it.
        FILE* out = _wfopen(path, L"wb");
        ASSERT_NE(out, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), out);
        fclose(out);

        ExpectFileDecodes(path, expected);
        // Runs even when ExpectFileDecodes failed, since its ASSERTs return only from it.
        DeleteFileW(path);
    }
}

void Wic::ExpectFileDecodes(const wchar_t* path, const Picture& expected) {
    Com<IWICBitmapDecoder> decoder;
    // By file name through the factory, as a program would; with --direct the module's decoder
    // gets a stream on the same file instead.
    if (g_direct == nullptr) {
        ASSERT_HRESULT_SUCCEEDED(factory->CreateDecoderFromFilename(
            path, nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand, decoder.out()));
    } else {
        Com<IWICStream> stream;
        ASSERT_HRESULT_SUCCEEDED(factory->CreateStream(stream.out()));
        ASSERT_HRESULT_SUCCEEDED(stream->InitializeFromFilename(path, GENERIC_READ));
        ASSERT_HRESULT_SUCCEEDED(OpenStream(stream.p, decoder.out()));
    }
    GUID container = {};
    ASSERT_HRESULT_SUCCEEDED(decoder->GetContainerFormat(&container));
    // The container GUID shows that our decoder, not another registered one, took the file.
    EXPECT_TRUE(container == kContainerFormat);
    Com<IWICBitmapFrameDecode> frame;
    ASSERT_HRESULT_SUCCEEDED(decoder->GetFrame(0, frame.out()));
    UINT width = 0, height = 0;
    ASSERT_HRESULT_SUCCEEDED(frame->GetSize(&width, &height));
    // Size is asserted before the pixels, since Indexed copies a rectangle of exactly this size.
    ASSERT_EQ(width, expected.width);
    ASSERT_EQ(height, expected.height);
    WICPixelFormatGUID format = {};
    ASSERT_HRESULT_SUCCEEDED(frame->GetPixelFormat(&format));
    // The frame gives 4-bit indexes, so the comparison goes through its palette in Indexed.
    EXPECT_TRUE(format == GUID_WICPixelFormat4bppIndexed);
    std::vector<uint32_t> colours;
    Indexed(frame.p, {0, 0, static_cast<INT>(width), static_cast<INT>(height)}, 0, &colours);
    EXPECT_EQ(colours, expected.colours);
}

// Rectangles anywhere, at odd columns and widths, with strides past the row, in any order:
// the frame's row reader goes on from where it was or starts again from the top.
TEST_F(Wic, SubRectanglesOfEverySampleFromAStream) {
    for (const char* name : kSamples) {
        SCOPED_TRACE(name);
        const Picture expected = LoadBmp(SourcePath("samples/") + name + ".bmp");
        const Bytes bytes = ReadFile(SourcePath("samples/") + name + ".vkt");
        Com<IWICStream> stream;
        Com<IWICBitmapDecoder> decoder;
        ASSERT_HRESULT_SUCCEEDED(Open(bytes, decoder.out(), &stream));
        Com<IWICBitmapFrameDecode> frame;
        ASSERT_HRESULT_SUCCEEDED(decoder->GetFrame(0, frame.out()));
        const INT w = static_cast<INT>(expected.width), h = static_cast<INT>(expected.height);
        // The order matters: each case starts above or below where the one before ended, so the
        // frame must both continue and restart its reading. For the 16 x 16 tiny sample the
        // last-row case is 3,15 at 11 x 1.
        const struct {
            WICRect rect;
            UINT slack;
        } cases[] = {
            {{0, 0, w, h}, 3},
            {{w / 2, h / 2, w - w / 2, h - h / 2}, 0},  // the lower right, down from the top
            {{1, 1, w - 2, 1}, 1},                      // one row, above where the reader is
            {{w - 1, 0, 1, h}, 0},                      // the last column
            {{3, h - 1, w - 5, 1}, 2},                  // the last row, odd start and width
            {{0, h / 3, w, h / 3}, 0},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.rect.X << "," << c.rect.Y << " " << c.rect.Width
                                            << "x" << c.rect.Height);
            std::vector<uint32_t> colours;
            // The same frame serves every case, which is what exercises its saved reading
            // position.
            Indexed(frame.p, c.rect, c.slack, &colours);
            EXPECT_EQ(colours, Crop(expected, c.rect));
        }
    }
}

TEST_F(Wic, ConvertsEverySampleTo32bppBGRA) {
    for (const char* name : kSamples) {
        SCOPED_TRACE(name);
        const Picture expected = LoadBmp(SourcePath("samples/") + name + ".bmp");
        const Bytes bytes = ReadFile(SourcePath("samples/") + name + ".vkt");
        Com<IWICStream> stream;
        Com<IWICBitmapDecoder> decoder;
        ASSERT_HRESULT_SUCCEEDED(Open(bytes, decoder.out(), &stream));
        Com<IWICBitmapFrameDecode> frame;
        ASSERT_HRESULT_SUCCEEDED(decoder->GetFrame(0, frame.out()));
        Com<IWICFormatConverter> converter;
        ASSERT_HRESULT_SUCCEEDED(factory->CreateFormatConverter(converter.out()));
        // No dither and no palette are given, as the target format is not indexed; the converter
        // takes the frame's own palette.
        ASSERT_HRESULT_SUCCEEDED(converter->Initialize(frame.p, GUID_WICPixelFormat32bppBGRA,
                                                       WICBitmapDitherTypeNone, nullptr, 0.0,
                                                       WICBitmapPaletteTypeCustom));
        std::vector<uint32_t> pixels(expected.colours.size());
        // Stride width * 4 with no padding, so pixels holds width * height words in the order of
        // expected.colours.
        ASSERT_HRESULT_SUCCEEDED(converter->CopyPixels(nullptr, expected.width * 4,
                                                       static_cast<UINT>(pixels.size() * 4),
                                                       reinterpret_cast<BYTE*>(pixels.data())));
        EXPECT_EQ(pixels, expected.colours);  // BGRA bytes are 0xAARRGGBB words
    }
}

// As Explorer does: the provider from its class, the file as a stream, a size in pixels.
TEST_F(Wic, ThumbnailProviderGivesEverySample) {
    for (const char* name : kSamples) {
        SCOPED_TRACE(name);
        const Picture expected = LoadBmp(SourcePath("samples/") + name + ".bmp");
        const Bytes bytes = ReadFile(SourcePath("samples/") + name + ".vkt");
        // The larger side: a 320 x 200 picture gives 320, tried at cx 327 and 160.
        const UINT longest = expected.width > expected.height ? expected.width : expected.height;
        // At its own size (any cx at least that) the thumbnail is the picture; smaller, it
        // fits cx x cx with the picture's proportions.
        for (UINT cx : {longest + 7, longest / 2}) {
            SCOPED_TRACE(cx);
            // Provider and stream are made anew for each size, so no size depends on state left by
            // the one before.
            Com<IInitializeWithStream> init;
            ASSERT_HRESULT_SUCCEEDED(
                CreateObject(kThumbnailClsid, IID_IInitializeWithStream, init.raw()));
            Com<IStream> stream;
            // SHCreateMemStream returns its stream with one reference, which the Com releases;
            // null means it could not be made.
            stream.p = SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size()));
            ASSERT_NE(stream.p, nullptr);
            ASSERT_HRESULT_SUCCEEDED(init->Initialize(stream.p, STGM_READ));
            Com<IThumbnailProvider> provider;
            ASSERT_HRESULT_SUCCEEDED(
                init->QueryInterface(__uuidof(IThumbnailProvider), provider.raw()));
            HBITMAP bitmap = nullptr;
            WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
            ASSERT_HRESULT_SUCCEEDED(provider->GetThumbnail(cx, &bitmap, &alpha));
            // WTSAT_RGB: the thumbnail carries no alpha for Explorer to blend.
            EXPECT_EQ(alpha, WTSAT_RGB);
            DIBSECTION dib = {};
            // GetObjectW fills a whole DIBSECTION only for a DIB section, so this size proves that
            // bmBits points at pixels the test can read.
            ASSERT_EQ(GetObjectW(bitmap, sizeof dib, &dib), static_cast<int>(sizeof dib));
            const UINT w = dib.dsBm.bmWidth, h = dib.dsBm.bmHeight;
            EXPECT_EQ(dib.dsBm.bmBitsPixel, 32);
            // At cx no smaller than the picture the bitmap must be the picture itself, stored
            // top-down, since bits are read from the first row on.
            if (cx >= longest) {
                ASSERT_EQ(w, expected.width);
                ASSERT_EQ(h, expected.height);
                const auto* bits = static_cast<const uint32_t*>(dib.dsBm.bmBits);
                std::vector<uint32_t> colours(bits, bits + w * h);  // top-down
                EXPECT_EQ(colours, expected.colours);
            } else {
                // Scaled down, the longer side must equal cx exactly.
                EXPECT_EQ(w > h ? w : h, cx);
                const double ratio = static_cast<double>(expected.width) / expected.height;
                // Rounding each side to whole pixels moves the ratio by up to about 1 / shorter
                // side; the tolerance allows twice that. For 320 x 200 at cx 160: 160 x 100, ratio
                // 1.6, tolerance 0.02.
                EXPECT_NEAR(static_cast<double>(w) / h, ratio, 2.0 / (w < h ? w : h));
            }
            // The caller of GetThumbnail owns the returned HBITMAP.
            DeleteObject(bitmap);
        }
    }
}

// What the library decodes from the same bytes, as colours; empty when it refuses them.
bool LibraryPicture(const Bytes& bytes, Picture* picture) {
    vurovi_info info;
    // When the library refuses the bytes, false returns with *picture untouched.
    if (vurovi_get_info(bytes.data(), bytes.size(), &info) != VUROVI_OK) return false;
    picture->width = info.width;
    picture->height = info.height;
    // One byte per pixel in VUROVI_LAYOUT_INDEX8; the cast makes the product in size_t.
    Bytes indexes(static_cast<size_t>(info.width) * info.height);
    if (vurovi_decode(bytes.data(), bytes.size(), VUROVI_LAYOUT_INDEX8, indexes.data(),
                      indexes.size(), 0, nullptr, nullptr) != VUROVI_OK)
        return false;
    picture->colours.clear();
    for (uint8_t index : indexes) {
        const uint8_t* rgb = info.palette_rgb[index];
        // palette_rgb entries are R, G, B bytes, packed as 0xFFRRGGBB to match LoadBmp and WIC's
        // WICColor.
        picture->colours.push_back(0xFF000000u | (rgb[0] << 16) | (rgb[1] << 8) | rgb[2]);
    }
    return true;
}

// Lists the .vkt files directly in `folder`, not below it, in the order FindFirstFileA gives them;
// a missing folder gives an empty list.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> files;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "/*.vkt").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return files;
    // The first match is already in `found`, so it is taken before FindNextFileA is asked for
    // another.
    do files.push_back(folder + "/" + found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
    return files;
}

class WicHostile : public Wic {
  protected:
    // An error, or the library's picture through CopyPixels and the converter.
    void ErrorOrLibraryPicture(const Bytes& bytes, int* opened) {
        Com<IWICStream> stream;
        Com<IWICBitmapDecoder> decoder;
        Picture expected;
        // The library's answer comes first and decides what WIC may do: fail freely when the
        // library refuses, and match the library's size and colours when it opens.
        const bool decodable = LibraryPicture(bytes, &expected);
        const HRESULT hr = Open(bytes, decoder.out(), &stream);
        if (FAILED(hr)) {
            // A WIC failure is accepted unless the library decoded the bytes and there are at
            // least 4 of them.
            EXPECT_FALSE(decodable && bytes.size() >= 4) << std::hex << hr;
            return;
        }
        // A file WIC opens but the library refuses fails here.
        ASSERT_TRUE(decodable);
        // Counts opened files so that a test can require that some were compared, not all refused.
        ++*opened;
        Com<IWICBitmapFrameDecode> frame;
        ASSERT_HRESULT_SUCCEEDED(decoder->GetFrame(0, frame.out()));
        UINT w = 0, h = 0;
        ASSERT_HRESULT_SUCCEEDED(frame->GetSize(&w, &h));
        ASSERT_EQ(w, expected.width);
        ASSERT_EQ(h, expected.height);
        // A zero side leaves no rectangle to copy, so only the size is compared.
        if (w == 0 || h == 0) return;
        std::vector<uint32_t> colours;
        Indexed(frame.p, {0, 0, static_cast<INT>(w), static_cast<INT>(h)}, 0, &colours);
        EXPECT_EQ(colours, expected.colours);
    }
};

// A large picture opens, and its last rows copy out.
void LastRowsDecode(const Bytes& bytes, const vurovi_info& info) {
    // A free function, not a fixture member, so it makes its own WIC factory; its ASSERTs end only
    // this call.
    Com<IWICImagingFactory> factory;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr,
                                              CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                              factory.raw()));
    Com<IWICStream> stream;
    ASSERT_HRESULT_SUCCEEDED(factory->CreateStream(stream.out()));
    ASSERT_HRESULT_SUCCEEDED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                                          static_cast<DWORD>(bytes.size())));
    Com<IWICBitmapDecoder> decoder;
    // Created by class, so the large header goes to our decoder without the factory's content
    // match.
    ASSERT_HRESULT_SUCCEEDED(CreateObject(kDecoderClsid, IID_IWICBitmapDecoder, decoder.raw()));
    ASSERT_HRESULT_SUCCEEDED(decoder->Initialize(stream.p, WICDecodeMetadataCacheOnDemand));
    Com<IWICBitmapFrameDecode> frame;
    ASSERT_HRESULT_SUCCEEDED(decoder->GetFrame(0, frame.out()));
    // At most the last 4 rows, fewer when the picture is shorter: height 70000 gives rows 69996 to
    // 69999.
    const INT rows = info.height < 4 ? static_cast<INT>(info.height) : 4;
    const WICRect rect = {0, static_cast<INT>(info.height) - rows, static_cast<INT>(info.width),
                          rows};
    // A tight 4-bit stride with no slack; for an odd width the last nibble of each row is spare.
    const UINT stride = (info.width + 1) / 2;
    Bytes band(static_cast<size_t>(stride) * rows);
    // Only success is checked; the colours of so large a picture are not compared.
    EXPECT_HRESULT_SUCCEEDED(
        frame->CopyPixels(&rect, stride, static_cast<UINT>(band.size()), band.data()));
}

TEST_F(WicHostile, CorpusAndCrashersGiveErrorsOrTheLibrarysPicture) {
    std::vector<std::string> files = FilesIn(SourcePath("fuzz/corpus"));
    const std::vector<std::string> crashers = FilesIn(SourcePath("tests/hostile/crashers"));
    files.insert(files.end(), crashers.begin(), crashers.end());
    // At least 20 files, so an empty or missing folder cannot pass unnoticed.
    ASSERT_GE(files.size(), 20u);
    int opened = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const Bytes bytes = ReadFile(file);
        vurovi_info info;
        // Pictures over the library's default pixel limit are not compared whole; the product is
        // taken in 64 bits so that 65535 x 65535 does not wrap.
        if (vurovi_get_info(bytes.data(), bytes.size(), &info) == VUROVI_OK &&
            static_cast<uint64_t>(info.width) * info.height > VUROVI_DEFAULT_MAX_PIXELS) {
            LastRowsDecode(bytes, info);  // too large to compare whole
            continue;
        }
        ErrorOrLibraryPicture(bytes, &opened);
    }
    // More than 10 files must open, so the test cannot pass with WIC refusing everything.
    EXPECT_GT(opened, 10);
}

// Cut anywhere, a file decodes as the library decodes it: the missing rows are colour 0.
TEST_F(WicHostile, CutSamplesDecodeAsTheLibraryDoes) {
    for (const char* name : kSamples) {
        SCOPED_TRACE(name);
        const Bytes whole = ReadFile(SourcePath("samples/") + name + ".vkt");
        // Small files are cut at every length, larger ones at about 37 points: a 3700-byte file
        // gives step 100, lengths 0, 100, ..., 3600.
        const size_t step = whole.size() < 200 ? 1 : whole.size() / 37;
        int opened = 0;
        // Lengths start at 0, an empty stream, and never reach the whole file.
        for (size_t length = 0; length < whole.size(); length += step) {
            SCOPED_TRACE(length);
            ErrorOrLibraryPicture(Bytes(whole.begin(), whole.begin() + length), &opened);
        }
        // At least one cut of each sample must open rather than be refused.
        EXPECT_GT(opened, 0);
    }
}

// Not a title image: the factory finds no decoder (ours says no by the magic), and ours
// refuses it.
TEST_F(WicHostile, OtherBytesFindNoDecoder) {
    // Through the factory no decoder matches and WIC reports that it found no component; with
    // --direct ours is asked directly and gives its own refusal.
    const HRESULT expected =
        g_direct == nullptr ? WINCODEC_ERR_COMPONENTNOTFOUND : WINCODEC_ERR_UNKNOWNIMAGEFORMAT;
    // Three bytes, and eight bytes that share their first three with the header in
    // AHugeClaimCostsAFewRows.
    for (const Bytes& bytes : {Bytes{'Q', 'V', '2'}, Bytes{'Q', 'V', '2', '8', 0x1A, 0, 0, 0}}) {
        Com<IWICStream> stream;
        Com<IWICBitmapDecoder> decoder;
        EXPECT_EQ(Open(bytes, decoder.out(), &stream), expected);
    }
}

TEST_F(Wic, RefusesRectanglesOutsideAndBuffersTooSmall) {
    const Bytes bytes = ReadFile(SourcePath("samples/tiny.vkt"));  // 16 x 16
    Com<IWICStream> stream;
    Com<IWICBitmapDecoder> decoder;
    ASSERT_HRESULT_SUCCEEDED(Open(bytes, decoder.out(), &stream));
    Com<IWICBitmapFrameDecode> frame;
    ASSERT_HRESULT_SUCCEEDED(decoder->GetFrame(0, frame.out()));
    // 16 rows of 8 bytes: 16 pixels at 4 bits each make 8 bytes a row.
    BYTE pixels[8 * 16];
    // Each bad case breaks one rule while the rest stay valid; the first uses stride 9 so that
    // only the width of 17 is at fault.
    const struct {
        WICRect rect;
        UINT stride, size;
        HRESULT expected;
    } cases[] = {
        {{0, 0, 17, 1}, 9, sizeof pixels, E_INVALIDARG},
        {{-1, 0, 4, 4}, 8, sizeof pixels, E_INVALIDARG},
        {{0, 15, 16, 2}, 8, sizeof pixels, E_INVALIDARG},
        {{0, 0, 16, 16}, 7, sizeof pixels, E_INVALIDARG},
        {{0, 0, 16, 16}, 8, sizeof pixels - 1, WINCODEC_ERR_INSUFFICIENTBUFFER},
        {{0, 0, 16, 16}, 8, sizeof pixels, S_OK},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frame->CopyPixels(&c.rect, c.stride, c.size, pixels), c.expected)
            << c.rect.X << "," << c.rect.Y << " " << c.rect.Width << "x" << c.rect.Height;
    Com<IWICBitmapFrameDecode> second;
    // Only frame 0 exists, so index 1 must give WINCODEC_ERR_FRAMEMISSING rather than a frame.
    EXPECT_EQ(decoder->GetFrame(1, second.out()), WINCODEC_ERR_FRAMEMISSING);
}

// A read-only stream of `picture` followed by zeros up to `length`, counting what is read.
class CountingStream final : public IStream {
  public:
    // Holds a reference to `picture`, which must outlive the stream; `length` may be far larger
    // than the picture.
    CountingStream(const Bytes& picture, uint64_t length) : picture_(picture), length_(length) {}

    // IStream derives from ISequentialStream, so one cast serves all three interfaces.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IStream || iid == IID_ISequentialStream) {
            *object = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override { return --refs_; }  // lives on the stack
    STDMETHODIMP Read(void* into, ULONG want, ULONG* got) override {
        // A Seek may put position_ past length_, and reading there gives 0 bytes.
        const uint64_t left = position_ < length_ ? length_ - position_ : 0;
        // Want 4096 with 1000 left gives n = 1000.
        const ULONG n = want < left ? want : static_cast<ULONG>(left);
        for (ULONG i = 0; i < n; ++i) {
            const uint64_t at = position_ + i;
            // Bytes past the picture read as zeros.
            static_cast<uint8_t*>(into)[i] = at < picture_.size() ? picture_[at] : 0;
        }
        position_ += n;
        // read_ sums every byte handed out, across seeks, so a reread counts twice.
        read_ += n;
        if (got != nullptr) *got = n;
        // A short read returns S_FALSE, as IStream does at the end of a stream.
        return n == want ? S_OK : S_FALSE;
    }
    STDMETHODIMP Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* now) override {
        // Any origin other than SET or CUR is taken as END.
        int64_t base = origin == STREAM_SEEK_SET   ? 0
                       : origin == STREAM_SEEK_CUR ? static_cast<int64_t>(position_)
                                                   : static_cast<int64_t>(length_);
        // Seeking before 0 fails and leaves the position as it was; seeking past the end is
        // allowed.
        if (base + move.QuadPart < 0) return STG_E_INVALIDFUNCTION;
        position_ = static_cast<uint64_t>(base + move.QuadPart);
        if (now != nullptr) now->QuadPart = position_;
        return S_OK;
    }
    STDMETHODIMP SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Commit(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Stat(STATSTG* stat, DWORD) override {
        // ZeroMemory leaves pwcsName null, so no name is handed out for the caller to free,
        // whatever flag is given.
        ZeroMemory(stat, sizeof *stat);
        stat->type = STGTY_STREAM;
        // The full length is reported, so the decoder sees a 64 MiB stream however small the
        // picture is.
        stat->cbSize.QuadPart = length_;
        return S_OK;
    }
    STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

    uint64_t read() const { return read_; }
    uint64_t position() const { return position_; }

  private:
    const Bytes& picture_;
    uint64_t length_;
    uint64_t position_ = 0;
    uint64_t read_ = 0;
    ULONG refs_ = 1;
};

// A picture at the start of a 64 MiB stream: the decoder reads the picture and at most one
// piece (4 KiB for a picture this small) more, and leaves the stream just past it.
TEST_F(Wic, ReadsLittleMoreThanThePictureOfALargeStream) {
    for (const char* name : kSamples) {
        SCOPED_TRACE(name);
        const Bytes bytes = ReadFile(SourcePath("samples/") + name + ".vkt");
        // 64u << 20 is 64 MiB, 67108864 bytes.
        CountingStream stream(bytes, 64u << 20);
        Com<IWICBitmapDecoder> decoder;
        ASSERT_HRESULT_SUCCEEDED(CreateObject(kDecoderClsid, IID_IWICBitmapDecoder, decoder.raw()));
        // Only Initialize runs, so the counts below measure what it alone reads.
        ASSERT_HRESULT_SUCCEEDED(decoder->Initialize(&stream, WICDecodeMetadataCacheOnDemand));
        std::printf("%s: %zu bytes of picture, %llu read of a 64 MiB stream\n", name, bytes.size(),
                    static_cast<unsigned long long>(stream.read()));
        EXPECT_GE(stream.read(), bytes.size());
        // The picture, one 4096-byte piece and a quarter of the picture more: a 10000-byte picture
        // allows at most 16596 bytes.
        EXPECT_LE(stream.read(), bytes.size() + 4096 + bytes.size() / 4);
        // The stream must be left just past the picture, not where its read-ahead ended.
        EXPECT_EQ(stream.position(), bytes.size());
    }
}

// The bytes in use in the process heap, where the module allocates.
size_t ProcessHeapInUse() {
    HANDLE heap = GetProcessHeap();
    size_t in_use = 0;
    PROCESS_HEAP_ENTRY entry = {};
    // HeapLock keeps other threads from changing the heap while HeapWalk steps through it.
    HeapLock(heap);
    // HeapWalk starts from an entry whose lpData is null, which the zeroed `entry` gives, and
    // returns FALSE after the last one.
    while (HeapWalk(heap, &entry))
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) in_use += entry.cbData;
    HeapUnlock(heap);
    return in_use;
}

// A header that claims 65535 x 65535 and has no rows costs a few rows of memory, wherever
// the rows asked for are; they are colour 0.
TEST_F(Wic, AHugeClaimCostsAFewRows) {
    // The header is all the stream holds, so every row asked for lies past its end.
    const Bytes header = {'Q', 'V', '2', '7', 0x1A, 4, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    // Measured before the decoder exists, so the difference covers all that it and its frame keep.
    const size_t before = ProcessHeapInUse();
    Com<IWICStream> stream;
    Com<IWICBitmapDecoder> decoder;
    ASSERT_HRESULT_SUCCEEDED(Open(header, decoder.out(), &stream));
    Com<IWICBitmapFrameDecode> frame;
    ASSERT_HRESULT_SUCCEEDED(decoder->GetFrame(0, frame.out()));
    UINT w = 0, h = 0;
    ASSERT_HRESULT_SUCCEEDED(frame->GetSize(&w, &h));
    ASSERT_EQ(w, 65535u);
    ASSERT_EQ(h, 65535u);
    // 65535 pixels at 4 bits need (65535 + 1) / 2 = 32768 bytes a row.
    const UINT stride = 32768;
    // 16 rows of 32768 bytes, 512 KiB, filled with 0xAB so that unwritten bytes fail the check
    // below.
    Bytes band(static_cast<size_t>(stride) * 16, 0xAB);
    // Bands at the top, the middle and the last 16 rows, so the cost is checked wherever the rows
    // lie, the far end included.
    for (INT y : {0, 30000, 65535 - 16}) {
        const WICRect rect = {0, y, 65535, 16};
        ASSERT_HRESULT_SUCCEEDED(
            frame->CopyPixels(&rect, stride, static_cast<UINT>(band.size()), band.data()));
        EXPECT_EQ(band, Bytes(band.size(), 0)) << y;
    }
    const size_t after = ProcessHeapInUse();  // with the decoder and its frame alive
    std::printf(
        "65535 x 65535 claimed in %zu bytes: %zu KiB of process heap in use for "
        "the decoder, three bands of 16 rows decoded\n",
        header.size(), (after - before) / 1024);
    // Under 2 MiB, though the whole picture at 4 bits would take 65535 * 32768 bytes, about 2 GiB.
    EXPECT_LT(after - before, 2u << 20);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Only the exact form --direct DLL switches mode; InitGoogleTest has already taken its own
    // flags out of argv, so gtest options may be given too.
    if (argc == 3 && std::strcmp(argv[1], "--direct") == 0) {
        g_direct = LoadLibraryA(argv[2]);
        // Exit code 2 reports that the module did not load, before any test runs.
        if (g_direct == nullptr) return 2;
    }
    // COM must be started before any fixture creates the WIC factory.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
    const int result = RUN_ALL_TESTS();
    // Runs after every fixture has released its COM objects.
    CoUninitialize();
    return result;
}
