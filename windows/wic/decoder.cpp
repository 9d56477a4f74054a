// The WIC decoder: one frame of GUID_WICPixelFormat4bppIndexed with the picture's 16-entry
// colour table, the same indexes and colours the Susie module's DIB has. Four bits keep
// every index of the file as it is (a format converter maps them through the palette) at
// half the memory of eight.
//
// The frame holds the file's bytes only, never the picture: CopyPixels decodes the rows it
// is asked for with a row reader (memory a few rows wide), continuing from the last call
// when the next rectangle starts further down, as converters and scalers ask band by band.
// Rows past the end of a cut file are colour 0 and cost no decoding, so a 14-byte header
// that claims 65535 x 65535 costs what the caller's buffer costs and no more.
#include <wincodec.h>

#include <new>

#include "vurovi/vurovi.h"
#include "windows/wic/title_bytes.h"
#include "windows/wic/wic_module.h"

namespace {

void* HeapGet(size_t size) {
    return HeapAlloc(GetProcessHeap(), 0, size);
}
void HeapPut(void* block) {
    if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

class Frame final : public IWICBitmapFrameDecode {
  public:
    // Takes the bytes; E_OUTOFMEMORY leaves them with the caller.
    static HRESULT Create(TitleBytes* title, Frame** frame);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
    STDMETHODIMP_(ULONG) Release() override;
    // IWICBitmapSource
    STDMETHODIMP GetSize(UINT* width, UINT* height) override;
    STDMETHODIMP GetPixelFormat(WICPixelFormatGUID* format) override;
    STDMETHODIMP GetResolution(double* dpi_x, double* dpi_y) override;
    STDMETHODIMP CopyPalette(IWICPalette* palette) override;
    STDMETHODIMP CopyPixels(const WICRect* rect, UINT stride, UINT size, BYTE* pixels) override;
    // IWICBitmapFrameDecode
    STDMETHODIMP GetMetadataQueryReader(IWICMetadataQueryReader** reader) override;
    STDMETHODIMP GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actual) override;
    STDMETHODIMP GetThumbnail(IWICBitmapSource** thumbnail) override;

  private:
    Frame() {
        InitializeCriticalSection(&lock_);
        ModuleAddRef();
    }
    ~Frame();
    HRESULT RowIndexes(uint32_t y);
    HRESULT CopyRows(const WICRect& rect, UINT stride, BYTE* pixels);

    LONG refs_ = 1;
    TitleBytes title_ = {};
    CRITICAL_SECTION lock_;
    // The row reader and the one row of indexes (info.width bytes) CopyPixels decodes into.
    void* reader_memory_ = nullptr;
    size_t reader_size_ = 0;
    vurovi_row_reader* reader_ = nullptr;
    uint32_t next_row_ = 0;  // the row the reader gives next
    uint8_t* row_ = nullptr;
};

HRESULT Frame::Create(TitleBytes* title, Frame** frame) {
    *frame = nullptr;
    size_t reader_size = 0;
    if (vurovi_row_reader_size(title->info.width, &reader_size) != VUROVI_OK) return E_FAIL;
    Frame* made = new (std::nothrow) Frame;
    if (made == nullptr) return E_OUTOFMEMORY;
    made->reader_memory_ = HeapGet(reader_size);
    made->reader_size_ = reader_size;
    made->row_ = static_cast<uint8_t*>(HeapGet(title->info.width + 1));
    if (made->reader_memory_ == nullptr || made->row_ == nullptr) {
        made->Release();
        return E_OUTOFMEMORY;
    }
    made->title_ = *title;
    *title = TitleBytes{};
    *frame = made;
    return S_OK;
}

Frame::~Frame() {
    ReleaseTitleBytes(&title_);
    HeapPut(reader_memory_);
    HeapPut(row_);
    DeleteCriticalSection(&lock_);
    ModuleRelease();
}

STDMETHODIMP Frame::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IWICBitmapSource || iid == IID_IWICBitmapFrameDecode) {
        *object = static_cast<IWICBitmapFrameDecode*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) Frame::Release() {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP Frame::GetSize(UINT* width, UINT* height) {
    if (width == nullptr || height == nullptr) return E_INVALIDARG;
    *width = title_.info.width;
    *height = title_.info.height;
    return S_OK;
}

STDMETHODIMP Frame::GetPixelFormat(WICPixelFormatGUID* format) {
    if (format == nullptr) return E_INVALIDARG;
    *format = GUID_WICPixelFormat4bppIndexed;
    return S_OK;
}

// The file stores no resolution; the screen's usual 96 dpi gives the pixels as they are.
STDMETHODIMP Frame::GetResolution(double* dpi_x, double* dpi_y) {
    if (dpi_x == nullptr || dpi_y == nullptr) return E_INVALIDARG;
    *dpi_x = 96.0;
    *dpi_y = 96.0;
    return S_OK;
}

// Sixteen entries, as a 4-bit picture's table has: the palette's colours, then black.
STDMETHODIMP Frame::CopyPalette(IWICPalette* palette) {
    if (palette == nullptr) return E_INVALIDARG;
    WICColor colours[VUROVI_MAX_COLOURS];
    for (int i = 0; i < VUROVI_MAX_COLOURS; ++i) {
        const uint8_t* rgb = title_.info.palette_rgb[i];
        colours[i] = 0xFF000000u | (static_cast<WICColor>(rgb[0]) << 16) |
                     (static_cast<WICColor>(rgb[1]) << 8) | rgb[2];
    }
    return palette->InitializeCustom(colours, VUROVI_MAX_COLOURS);
}

// Decodes row y's indexes into row_: from the reader where it is, or from the top again
// when y lies above it. Rows after the first one the data ends in are 0 without decoding.
HRESULT Frame::RowIndexes(uint32_t y) {
    const vurovi_info& info = title_.info;
    if (info.truncated && y > info.complete_rows) {
        ZeroMemory(row_, info.width);
        return S_OK;
    }
    if (reader_ == nullptr || y < next_row_) {
        if (vurovi_row_reader_begin(title_.data, title_.length, reader_memory_, reader_size_,
                                    &reader_) != VUROVI_OK) {
            reader_ = nullptr;
            return E_FAIL;
        }
        next_row_ = 0;
    }
    for (;;) {
        uint32_t got = 0;
        if (vurovi_row_reader_read(reader_, VUROVI_LAYOUT_INDEX8, row_, info.width + 1, 0, 1,
                                   &got) != VUROVI_OK ||
            got != 1) {
            reader_ = nullptr;
            return E_FAIL;
        }
        if (next_row_++ == y) return S_OK;
    }
}

HRESULT Frame::CopyRows(const WICRect& rect, UINT stride, BYTE* pixels) {
    const UINT row_bytes = (static_cast<UINT>(rect.Width) + 1) / 2;
    for (INT r = 0; r < rect.Height; ++r) {
        const HRESULT hr = RowIndexes(static_cast<uint32_t>(rect.Y + r));
        if (FAILED(hr)) return hr;
        BYTE* out = pixels + static_cast<size_t>(r) * stride;
        const uint8_t* in = row_ + rect.X;
        ZeroMemory(out, row_bytes);  // and so the spare nibble of an odd width
        for (INT x = 0; x < rect.Width; ++x)
            out[x / 2] |= static_cast<BYTE>((in[x] & 0x0F) << ((x & 1) ? 0 : 4));
    }
    return S_OK;
}

STDMETHODIMP Frame::CopyPixels(const WICRect* rect, UINT stride, UINT size, BYTE* pixels) {
    const vurovi_info& info = title_.info;
    WICRect whole = {0, 0, static_cast<INT>(info.width), static_cast<INT>(info.height)};
    const WICRect area = rect != nullptr ? *rect : whole;
    if (area.X < 0 || area.Y < 0 || area.Width < 0 || area.Height < 0 ||
        area.X > whole.Width - area.Width || area.Y > whole.Height - area.Height)
        return E_INVALIDARG;
    if (area.Width == 0 || area.Height == 0) return S_OK;
    if (pixels == nullptr) return E_INVALIDARG;
    const uint64_t row_bytes = (static_cast<uint64_t>(area.Width) + 1) / 2;
    if (stride < row_bytes) return E_INVALIDARG;
    const uint64_t needed = static_cast<uint64_t>(stride) * (area.Height - 1) + row_bytes;
    if (size < needed) return WINCODEC_ERR_INSUFFICIENTBUFFER;
    EnterCriticalSection(&lock_);
    const HRESULT hr = CopyRows(area, stride, pixels);
    LeaveCriticalSection(&lock_);
    return hr;
}

// The comment has no standard metadata block to go in, and its encoding is the writer's
// (often CP932): no query reader.
STDMETHODIMP Frame::GetMetadataQueryReader(IWICMetadataQueryReader** reader) {
    if (reader == nullptr) return E_INVALIDARG;
    *reader = nullptr;
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
}

STDMETHODIMP Frame::GetColorContexts(UINT /*count*/, IWICColorContext** /*contexts*/,
                                     UINT* actual) {
    if (actual == nullptr) return E_INVALIDARG;
    *actual = 0;
    return S_OK;
}

STDMETHODIMP Frame::GetThumbnail(IWICBitmapSource** thumbnail) {
    if (thumbnail == nullptr) return E_INVALIDARG;
    *thumbnail = nullptr;
    return WINCODEC_ERR_CODECNOTHUMBNAIL;
}

class Decoder final : public IWICBitmapDecoder {
  public:
    Decoder() {
        InitializeCriticalSection(&lock_);
        ModuleAddRef();
    }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
    STDMETHODIMP_(ULONG) Release() override;
    // IWICBitmapDecoder
    STDMETHODIMP QueryCapability(IStream* stream, DWORD* capability) override;
    STDMETHODIMP Initialize(IStream* stream, WICDecodeOptions options) override;
    STDMETHODIMP GetContainerFormat(GUID* format) override;
    STDMETHODIMP GetDecoderInfo(IWICBitmapDecoderInfo** info) override;
    STDMETHODIMP CopyPalette(IWICPalette* palette) override;
    STDMETHODIMP GetMetadataQueryReader(IWICMetadataQueryReader** reader) override;
    STDMETHODIMP GetPreview(IWICBitmapSource** preview) override;
    STDMETHODIMP GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actual) override;
    STDMETHODIMP GetThumbnail(IWICBitmapSource** thumbnail) override;
    STDMETHODIMP GetFrameCount(UINT* count) override;
    STDMETHODIMP GetFrame(UINT index, IWICBitmapFrameDecode** frame) override;

  private:
    ~Decoder();

    LONG refs_ = 1;
    Frame* frame_ = nullptr;  // set once by Initialize
    CRITICAL_SECTION lock_;
};

Decoder::~Decoder() {
    if (frame_ != nullptr) frame_->Release();
    DeleteCriticalSection(&lock_);
    ModuleRelease();
}

STDMETHODIMP Decoder::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IWICBitmapDecoder) {
        *object = static_cast<IWICBitmapDecoder*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) Decoder::Release() {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return left;
}

// By the magic alone: the rest of the header can only be judged by reading it.
STDMETHODIMP Decoder::QueryCapability(IStream* stream, DWORD* capability) {
    if (stream == nullptr || capability == nullptr) return E_INVALIDARG;
    bool has_magic = false;
    const HRESULT hr = StreamHasMagic(stream, &has_magic);
    if (FAILED(hr)) return hr;
    *capability = has_magic ? WICBitmapDecoderCapabilityCanDecodeAllImages : 0;
    return S_OK;
}

STDMETHODIMP Decoder::Initialize(IStream* stream, WICDecodeOptions /*options*/) {
    if (stream == nullptr) return E_INVALIDARG;
    EnterCriticalSection(&lock_);
    HRESULT hr = frame_ != nullptr ? WINCODEC_ERR_WRONGSTATE : S_OK;
    TitleBytes title = {};
    if (SUCCEEDED(hr)) hr = ReadTitleBytes(stream, &title);
    if (SUCCEEDED(hr)) hr = Frame::Create(&title, &frame_);
    ReleaseTitleBytes(&title);
    LeaveCriticalSection(&lock_);
    return hr;
}

STDMETHODIMP Decoder::GetContainerFormat(GUID* format) {
    if (format == nullptr) return E_INVALIDARG;
    *format = kContainerFormat;
    return S_OK;
}

// What the registry says of this decoder, through the imaging factory.
STDMETHODIMP Decoder::GetDecoderInfo(IWICBitmapDecoderInfo** info) {
    if (info == nullptr) return E_INVALIDARG;
    *info = nullptr;
    IWICImagingFactory* factory = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IWICImagingFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    IWICComponentInfo* component = nullptr;
    hr = factory->CreateComponentInfo(kDecoderClsid, &component);
    if (SUCCEEDED(hr)) {
        hr = component->QueryInterface(IID_IWICBitmapDecoderInfo, reinterpret_cast<void**>(info));
        component->Release();
    }
    factory->Release();
    return hr;
}

STDMETHODIMP Decoder::CopyPalette(IWICPalette* /*palette*/) {
    return WINCODEC_ERR_PALETTEUNAVAILABLE;  // the frame has it
}

STDMETHODIMP Decoder::GetMetadataQueryReader(IWICMetadataQueryReader** reader) {
    if (reader == nullptr) return E_INVALIDARG;
    *reader = nullptr;
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
}

STDMETHODIMP Decoder::GetPreview(IWICBitmapSource** preview) {
    if (preview == nullptr) return E_INVALIDARG;
    *preview = nullptr;
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
}

STDMETHODIMP Decoder::GetColorContexts(UINT /*count*/, IWICColorContext** /*contexts*/,
                                       UINT* actual) {
    if (actual == nullptr) return E_INVALIDARG;
    *actual = 0;
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
}

STDMETHODIMP Decoder::GetThumbnail(IWICBitmapSource** thumbnail) {
    if (thumbnail == nullptr) return E_INVALIDARG;
    *thumbnail = nullptr;
    return WINCODEC_ERR_CODECNOTHUMBNAIL;
}

STDMETHODIMP Decoder::GetFrameCount(UINT* count) {
    if (count == nullptr) return E_INVALIDARG;
    *count = frame_ != nullptr ? 1 : 0;
    return frame_ != nullptr ? S_OK : WINCODEC_ERR_NOTINITIALIZED;
}

STDMETHODIMP Decoder::GetFrame(UINT index, IWICBitmapFrameDecode** frame) {
    if (frame == nullptr) return E_INVALIDARG;
    *frame = nullptr;
    EnterCriticalSection(&lock_);
    HRESULT hr = S_OK;
    if (frame_ == nullptr) {
        hr = WINCODEC_ERR_NOTINITIALIZED;
    } else if (index != 0) {
        hr = WINCODEC_ERR_FRAMEMISSING;
    } else {
        frame_->AddRef();
        *frame = frame_;
    }
    LeaveCriticalSection(&lock_);
    return hr;
}

}  // namespace

HRESULT CreateDecoder(REFIID iid, void** object) {
    Decoder* decoder = new (std::nothrow) Decoder;
    if (decoder == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = decoder->QueryInterface(iid, object);
    decoder->Release();
    return hr;
}
