// The thumbnail provider Explorer starts for .vkt and .tft files: IInitializeWithStream
// gives it the file, IThumbnailProvider asks for a bitmap at most cx pixels on a side. The
// picture is decoded straight to that size (vurovi_decode_scaled, a box filter), so a
// thumbnail never holds the picture at its own size; a picture smaller than cx is given at
// its own size, which Explorer places as it does small photos.
#include <propsys.h>
#include <shobjidl.h>
#include <thumbcache.h>
#include <wincodec.h>
#include <windows.h>

#include <new>

#include "vurovi/vurovi.h"
#include "windows/wic/title_bytes.h"
#include "windows/wic/wic_module.h"

namespace {

// The size inside cx x cx with the picture's proportions, at least 1 x 1.
void FitInside(uint32_t width, uint32_t height, uint32_t cx, uint32_t* out_w, uint32_t* out_h) {
    uint32_t w = width, h = height;
    if (w > cx || h > cx) {
        if (w >= h) {
            h = static_cast<uint32_t>((static_cast<uint64_t>(h) * cx + w / 2) / w);
            w = cx;
        } else {
            w = static_cast<uint32_t>((static_cast<uint64_t>(w) * cx + h / 2) / h);
            h = cx;
        }
    }
    *out_w = w == 0 ? 1 : w;
    *out_h = h == 0 ? 1 : h;
}

// A top-down 32-bit DIB section of the picture scaled to w x h, blue first as GDI has it.
HRESULT ScaledBitmap(const TitleBytes& title, uint32_t w, uint32_t h, HBITMAP* bitmap) {
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = static_cast<LONG>(w);
    bmi.bmiHeader.biHeight = -static_cast<LONG>(h);
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP made = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (made == nullptr || bits == nullptr) return E_OUTOFMEMORY;
    size_t work_size = 0;
    void* work = nullptr;
    vurovi_error error = vurovi_scaled_work_size(title.info.width, w, &work_size);
    if (error == VUROVI_OK) {
        work = HeapAlloc(GetProcessHeap(), 0, work_size);
        if (work == nullptr) error = VUROVI_ERROR_NO_MEMORY;
    }
    const size_t size = static_cast<size_t>(w) * 4 * h;  // w, h <= 65535: no overflow
    if (error == VUROVI_OK)
        error = vurovi_decode_scaled(title.data, title.length, VUROVI_LAYOUT_RGBA8, w, h, bits,
                                     size, 0, work, work_size, nullptr, nullptr);
    if (work != nullptr) HeapFree(GetProcessHeap(), 0, work);
    if (error != VUROVI_OK) {
        DeleteObject(made);
        return error == VUROVI_ERROR_NO_MEMORY ? E_OUTOFMEMORY : E_FAIL;
    }
    auto* pixel = static_cast<uint8_t*>(bits);
    for (size_t i = 0; i < size; i += 4) {
        const uint8_t red = pixel[i];
        pixel[i] = pixel[i + 2];
        pixel[i + 2] = red;
    }
    *bitmap = made;
    return S_OK;
}

class ThumbnailProvider final : public IThumbnailProvider, public IInitializeWithStream {
  public:
    ThumbnailProvider() { ModuleAddRef(); }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
    STDMETHODIMP_(ULONG) Release() override;
    // IInitializeWithStream
    STDMETHODIMP Initialize(IStream* stream, DWORD mode) override;
    // IThumbnailProvider
    STDMETHODIMP GetThumbnail(UINT cx, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) override;

  private:
    ~ThumbnailProvider() {
        ReleaseTitleBytes(&title_);
        ModuleRelease();
    }

    LONG refs_ = 1;
    bool initialized_ = false;
    TitleBytes title_ = {};
};

STDMETHODIMP ThumbnailProvider::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == __uuidof(IThumbnailProvider)) {
        *object = static_cast<IThumbnailProvider*>(this);
    } else if (iid == IID_IInitializeWithStream) {
        *object = static_cast<IInitializeWithStream*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) ThumbnailProvider::Release() {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP ThumbnailProvider::Initialize(IStream* stream, DWORD /*mode*/) {
    if (initialized_) return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
    const HRESULT hr = ReadTitleBytes(stream, &title_);
    initialized_ = SUCCEEDED(hr);
    return hr;
}

STDMETHODIMP ThumbnailProvider::GetThumbnail(UINT cx, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) {
    if (bitmap == nullptr || alpha == nullptr) return E_INVALIDARG;
    *bitmap = nullptr;
    *alpha = WTSAT_UNKNOWN;
    if (!initialized_) return WINCODEC_ERR_NOTINITIALIZED;
    if (cx == 0 || cx > 65535) return E_INVALIDARG;
    if (title_.info.width == 0 || title_.info.height == 0) return WINCODEC_ERR_BADIMAGE;
    uint32_t w = 0, h = 0;
    FitInside(title_.info.width, title_.info.height, cx, &w, &h);
    const HRESULT hr = ScaledBitmap(title_, w, h, bitmap);
    if (SUCCEEDED(hr)) *alpha = WTSAT_RGB;
    return hr;
}

}  // namespace

HRESULT CreateThumbnailProvider(REFIID iid, void** object) {
    ThumbnailProvider* provider = new (std::nothrow) ThumbnailProvider;
    if (provider == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = provider->QueryInterface(iid, object);
    provider->Release();
    return hr;
}
