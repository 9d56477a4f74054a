// The module's registry entries, as one table that registration writes and removal takes
// back: the decoder's class and its entry in the WIC decoder category (what the imaging
// factory enumerates), the thumbnail provider's class, and the shell's view of .vkt and
// .tft (a picture file with a MIME type, a programmatic identifier and the thumbnail
// handler). Per user under HKEY_CURRENT_USER\Software, machine-wide under
// HKEY_LOCAL_MACHINE\Software.
//
// Classes register in the registry view of the module's width (Windows keeps the 32-bit
// view apart). The shell entries are one for both widths, so only a module of Windows' own
// width writes them: a 32-bit module on 64-bit Windows registers its classes only, and its
// removal leaves the 64-bit module's shell entries alone.
#include <windows.h>

#include <cstring>

#include "windows/wic/wic_module.h"

namespace {

#define DECODER_CLSID L"{45C55208-54D1-454F-840A-5B458F7F38D8}"
#define CONTAINER_FORMAT L"{1AC75618-9F9F-46CD-B3DA-B4E4BEEC212C}"
#define THUMBNAIL_CLSID L"{3C9AA128-1DDE-4ADA-8C2A-68082D0671DE}"
#define VENDOR L"{34967DA0-10C0-4ACE-83D1-5925BF0C41B4}"
#define DECODER_CATEGORY L"{7ED96837-96F0-4812-B211-F13C24117ED3}"
#define PIXEL_FORMAT_4BPP_INDEXED L"{6FDDC324-4E03-4BFE-B185-3D77768DC903}"
#define THUMBNAIL_HANDLER L"{E357FCCD-A995-4576-B01F-234630154E96}"
#define PROG_ID L"vurovi.TitleImage"
#define MIME_TYPE L"image/x-vesk-title"
#define CLASSES L"Software\\Classes\\"
#define DECODER_KEY CLASSES L"CLSID\\" DECODER_CLSID
#define THUMBNAIL_KEY CLASSES L"CLSID\\" THUMBNAIL_CLSID
#define KIND_MAP L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\KindMap"

enum Kind { kKeyOnly, kText, kNumber, kBytes, kModulePath };

// Classes are written always; the shell's entries by a module of Windows' own width only;
// the kind map machine-wide only (Explorer reads it from HKEY_LOCAL_MACHINE).
enum Scope { kClass, kShell, kShellMachine };

struct Entry {
    const wchar_t* key;   // under HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE
    const wchar_t* name;  // nullptr: the key's default value
    Kind kind;
    const wchar_t* text;
    DWORD number;
    const BYTE* bytes;
    DWORD byte_count;
    Scope scope;
    int keep;  // leading components of `key` that removal never deletes
};

const BYTE kMagic[] = {'Q', 'V', '2', '7'};
const BYTE kMagicMask[] = {0xFF, 0xFF, 0xFF, 0xFF};

#define TEXT_VALUE(key, name, text, scope, keep) \
    { key, name, kText, text, 0, nullptr, 0, scope, keep }
#define NUMBER_VALUE(key, name, number) \
    { key, name, kNumber, nullptr, number, nullptr, 0, kClass, 1 }
#define BYTES_VALUE(key, name, bytes) \
    { key, name, kBytes, nullptr, 0, bytes, sizeof bytes, kClass, 1 }
#define KEY_ONLY(key) \
    { key, nullptr, kKeyOnly, nullptr, 0, nullptr, 0, kClass, 1 }
#define SHELL_EXTENSION(ext)                                                                       \
    TEXT_VALUE(CLASSES ext, nullptr, PROG_ID, kShell, 1),                                          \
        TEXT_VALUE(CLASSES ext, L"Content Type", MIME_TYPE, kShell, 1),                            \
        TEXT_VALUE(CLASSES ext, L"PerceivedType", L"image", kShell, 1),                            \
        TEXT_VALUE(CLASSES ext L"\\OpenWithProgids", PROG_ID, L"", kShell, 1),                     \
        TEXT_VALUE(CLASSES ext L"\\ShellEx\\" THUMBNAIL_HANDLER, nullptr, THUMBNAIL_CLSID, kShell, \
                   1),                                                                             \
        TEXT_VALUE(KIND_MAP, ext, L"picture", kShellMachine, 6)

const Entry kEntries[] = {
    // The decoder, as the imaging factory's component enumerator reads it.
    TEXT_VALUE(DECODER_KEY, nullptr, L"vurovi title image decoder", kClass, 1),
    TEXT_VALUE(DECODER_KEY, L"FriendlyName", L"vurovi title image decoder", kClass, 1),
    TEXT_VALUE(DECODER_KEY, L"Author", L"The vurovi authors", kClass, 1),
    TEXT_VALUE(DECODER_KEY, L"Description", L"Vesk Title(4bit) images (QV27)", kClass, 1),
    TEXT_VALUE(DECODER_KEY, L"Vendor", VENDOR, kClass, 1),
    TEXT_VALUE(DECODER_KEY, L"ContainerFormat", CONTAINER_FORMAT, kClass, 1),
    TEXT_VALUE(DECODER_KEY, L"Version", VUROVI_WIC_VERSION, kClass, 1),
    TEXT_VALUE(DECODER_KEY, L"SpecVersion", L"1.0.0.0", kClass, 1),
    TEXT_VALUE(DECODER_KEY, L"ColorManagementVersion", L"1.0.0.0", kClass, 1),
    TEXT_VALUE(DECODER_KEY, L"MimeTypes", MIME_TYPE, kClass, 1),
    TEXT_VALUE(DECODER_KEY, L"FileExtensions", L".vkt,.tft", kClass, 1),
    NUMBER_VALUE(DECODER_KEY, L"SupportsAnimation", 0),
    NUMBER_VALUE(DECODER_KEY, L"SupportChromakey", 0),
    NUMBER_VALUE(DECODER_KEY, L"SupportLossless", 1),
    NUMBER_VALUE(DECODER_KEY, L"SupportMultiframe", 0),
    {DECODER_KEY L"\\InprocServer32", nullptr, kModulePath, nullptr, 0, nullptr, 0, kClass, 1},
    TEXT_VALUE(DECODER_KEY L"\\InprocServer32", L"ThreadingModel", L"Both", kClass, 1),
    KEY_ONLY(DECODER_KEY L"\\Formats\\" PIXEL_FORMAT_4BPP_INDEXED),
    NUMBER_VALUE(DECODER_KEY L"\\Patterns\\0", L"Position", 0),
    NUMBER_VALUE(DECODER_KEY L"\\Patterns\\0", L"Length", 4),
    BYTES_VALUE(DECODER_KEY L"\\Patterns\\0", L"Pattern", kMagic),
    BYTES_VALUE(DECODER_KEY L"\\Patterns\\0", L"Mask", kMagicMask),
    NUMBER_VALUE(DECODER_KEY L"\\Patterns\\0", L"EndOfStream", 0),
    TEXT_VALUE(CLASSES L"CLSID\\" DECODER_CATEGORY L"\\Instance\\" DECODER_CLSID, L"CLSID",
               DECODER_CLSID, kClass, 1),
    TEXT_VALUE(CLASSES L"CLSID\\" DECODER_CATEGORY L"\\Instance\\" DECODER_CLSID, L"FriendlyName",
               L"vurovi title image decoder", kClass, 1),
    // The thumbnail provider.
    TEXT_VALUE(THUMBNAIL_KEY, nullptr, L"vurovi title image thumbnail provider", kClass, 1),
    {THUMBNAIL_KEY L"\\InprocServer32", nullptr, kModulePath, nullptr, 0, nullptr, 0, kClass, 1},
    TEXT_VALUE(THUMBNAIL_KEY L"\\InprocServer32", L"ThreadingModel", L"Apartment", kClass, 1),
    // The shell: a picture type with its thumbnails.
    TEXT_VALUE(CLASSES PROG_ID, nullptr, L"Title image", kShell, 1),
    TEXT_VALUE(CLASSES PROG_ID L"\\ShellEx\\" THUMBNAIL_HANDLER, nullptr, THUMBNAIL_CLSID, kShell,
               1),
    SHELL_EXTENSION(L".vkt"),
    SHELL_EXTENSION(L".tft"),
};

// A value as it is stored: its type and bytes.
struct Value {
    DWORD type;
    const BYTE* bytes;
    DWORD size;
};

bool ModulePath(wchar_t* path, DWORD capacity) {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&ModulePath), &self))
        return false;
    const DWORD length = GetModuleFileNameW(self, path, capacity);
    return length > 0 && length < capacity;
}

Value ValueOf(const Entry& entry, const wchar_t* module_path) {
    switch (entry.kind) {
        case kText:
        case kModulePath: {
            const wchar_t* text = entry.kind == kText ? entry.text : module_path;
            return {REG_SZ, reinterpret_cast<const BYTE*>(text),
                    static_cast<DWORD>((lstrlenW(text) + 1) * sizeof(wchar_t))};
        }
        case kNumber:
            return {REG_DWORD, reinterpret_cast<const BYTE*>(&entry.number), sizeof(DWORD)};
        case kBytes:
            return {REG_BINARY, entry.bytes, entry.byte_count};
        case kKeyOnly:
            break;
    }
    return {REG_NONE, nullptr, 0};
}

// Whether the registry is Windows' own width's view for this module: not a 32-bit module on
// 64-bit Windows.
bool OwnWidthView() {
    BOOL wow64 = FALSE;
    return !IsWow64Process(GetCurrentProcess(), &wow64) || !wow64;
}

bool Applies(const Entry& entry, bool per_user) {
    if (entry.scope == kClass) return true;
    return OwnWidthView() && (entry.scope == kShell || !per_user);
}

HRESULT Write(HKEY root, const Entry& entry, const wchar_t* module_path) {
    HKEY key = nullptr;
    LSTATUS status =
        RegCreateKeyExW(root, entry.key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS && entry.kind != kKeyOnly) {
        const Value value = ValueOf(entry, module_path);
        status = RegSetValueExW(key, entry.name, 0, value.type, value.bytes, value.size);
    }
    if (key != nullptr) RegCloseKey(key);
    return HRESULT_FROM_WIN32(status);
}

// Removes the value when it still holds what registration wrote.
void RemoveValue(HKEY root, const Entry& entry, const wchar_t* module_path) {
    if (entry.kind == kKeyOnly) return;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, entry.key, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    const Value value = ValueOf(entry, module_path);
    BYTE stored[1024];
    DWORD type = REG_NONE, size = sizeof stored;
    if (RegQueryValueExW(key, entry.name, nullptr, &type, stored, &size) == ERROR_SUCCESS &&
        type == value.type && size == value.size && memcmp(stored, value.bytes, size) == 0)
        RegDeleteValueW(key, entry.name);
    RegCloseKey(key);
}

bool KeyIsEmpty(HKEY root, const wchar_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    DWORD subkeys = 1, values = 1;
    const LSTATUS status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr,
                                            nullptr, &values, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && subkeys == 0 && values == 0;
}

// Deletes the entry's key and its parents while they are empty, down to `keep` components.
void PruneEmptyKeys(HKEY root, const Entry& entry) {
    wchar_t path[512];
    if (lstrlenW(entry.key) >= static_cast<int>(sizeof path / sizeof path[0])) return;
    lstrcpyW(path, entry.key);
    for (;;) {
        int components = 1;
        for (const wchar_t* c = path; *c != 0; ++c) components += *c == L'\\';
        if (components <= entry.keep || !KeyIsEmpty(root, path)) return;
        if (RegDeleteKeyW(root, path) != ERROR_SUCCESS) return;
        wchar_t* last = nullptr;
        for (wchar_t* c = path; *c != 0; ++c)
            if (*c == L'\\') last = c;
        if (last == nullptr) return;
        *last = 0;
    }
}

}  // namespace

HRESULT RegisterModule(bool per_user) {
    wchar_t module_path[MAX_PATH * 2];
    if (!ModulePath(module_path, sizeof module_path / sizeof module_path[0])) return E_FAIL;
    const HKEY root = per_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    for (const Entry& entry : kEntries) {
        if (!Applies(entry, per_user)) continue;
        const HRESULT hr = Write(root, entry, module_path);
        if (FAILED(hr)) {
            UnregisterModule(per_user);  // nothing half written is left behind
            return hr;
        }
    }
    return S_OK;
}

HRESULT UnregisterModule(bool per_user) {
    wchar_t module_path[MAX_PATH * 2];
    if (!ModulePath(module_path, sizeof module_path / sizeof module_path[0])) return E_FAIL;
    const HKEY root = per_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    for (const Entry& entry : kEntries) {
        if (Applies(entry, per_user)) RemoveValue(root, entry, module_path);
    }
    for (const Entry& entry : kEntries) {
        if (Applies(entry, per_user)) PruneEmptyKeys(root, entry);
    }
    return S_OK;
}
