// The bytes of one title image, read from an IStream in pieces: the header first, then rows
// until the picture is whole or the stream ends.
#ifndef VUROVI_WINDOWS_WIC_TITLE_BYTES_H
#define VUROVI_WINDOWS_WIC_TITLE_BYTES_H

#include <objidl.h>
#include <stddef.h>
#include <stdint.h>
#include <windows.h>

#include "vurovi/vurovi.h"

struct TitleBytes {
    uint8_t* data;  // HeapAlloc'd; NULL until read
    size_t length;  // the picture's bytes: info.image_length
    vurovi_info info;
};

// Reads the picture from the start of the stream (the imaging factory leaves the position
// where its own check of the magic ended, and every decoder starts from 0) and leaves the
// stream just past the picture's last byte. Errors: WINCODEC_ERR_UNKNOWNIMAGEFORMAT (not a title
// image), WINCODEC_ERR_BADHEADER (a header that ends or is wrong), E_OUTOFMEMORY, or the stream's.
// On an error nothing is left allocated.
HRESULT ReadTitleBytes(IStream* stream, TitleBytes* title);
void ReleaseTitleBytes(TitleBytes* title);

// Whether the stream begins with the magic; the position is kept.
HRESULT StreamHasMagic(IStream* stream, bool* has_magic);

#endif  // VUROVI_WINDOWS_WIC_TITLE_BYTES_H
