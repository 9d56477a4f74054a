// vurovi._vurovi: the C API of libvurovi for Python. A thin layer: each function takes
// bytes-like objects and plain numbers, calls the library with the GIL released, and gives
// back bytes, tuples or an exception of the class the package registered for the code.
// The package (__init__.py) turns these into its dataclasses and arrays.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdlib>
#include <cstring>

#include "vurovi/vurovi.h"

namespace {

// The exception class of each error code, set once by the package; Error for the rest.
PyObject* g_error_classes = nullptr;  // dict: int -> class
PyObject* g_error_base = nullptr;

// Raises the package's exception for `code`: cls(code, message). Returns NULL.
PyObject* RaiseError(vurovi_error code, const char* detail = nullptr) {
    PyObject* cls = nullptr;
    PyObject* key = PyLong_FromLong(static_cast<long>(code));
    if (key != nullptr && g_error_classes != nullptr) {
        cls = PyDict_GetItemWithError(g_error_classes, key);  // borrowed
    }
    Py_XDECREF(key);
    if (PyErr_Occurred()) return nullptr;
    if (cls == nullptr) cls = g_error_base != nullptr ? g_error_base : PyExc_RuntimeError;
    const char* sentence = vurovi_strerror(code);
    PyObject* message = detail != nullptr ? PyUnicode_FromFormat("%s: %s", sentence, detail)
                                          : PyUnicode_FromString(sentence);
    if (message == nullptr) return nullptr;
    PyObject* error = PyObject_CallFunction(cls, "iO", static_cast<int>(code), message);
    Py_DECREF(message);
    if (error == nullptr) return nullptr;
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error)), error);
    Py_DECREF(error);
    return nullptr;
}

// Bytes that nothing else can change while the GIL is released: a bytes object as it is,
// anything else with the buffer protocol copied into a new bytes object.
struct HeldBytes {
    PyObject* bytes;  // owned reference, or NULL when not held
    const uint8_t* data;
    size_t length;
};

bool HoldBytes(PyObject* object, HeldBytes* held) {
    held->bytes = nullptr;
    if (PyBytes_CheckExact(object)) {
        Py_INCREF(object);
        held->bytes = object;
    } else {
        Py_buffer view;
        if (PyObject_GetBuffer(object, &view, PyBUF_SIMPLE) != 0) return false;
        held->bytes = PyBytes_FromStringAndSize(static_cast<const char*>(view.buf), view.len);
        PyBuffer_Release(&view);
        if (held->bytes == nullptr) return false;
    }
    held->data = reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(held->bytes));
    held->length = static_cast<size_t>(PyBytes_GET_SIZE(held->bytes));
    return true;
}

void ReleaseBytes(HeldBytes* held) {
    Py_CLEAR(held->bytes);
}

PyObject* SetErrorClasses(PyObject*, PyObject* args) {
    PyObject* base;
    PyObject* classes;
    if (!PyArg_ParseTuple(args, "OO!", &base, &PyDict_Type, &classes)) return nullptr;
    Py_INCREF(base);
    Py_INCREF(classes);
    Py_XSETREF(g_error_base, base);
    Py_XSETREF(g_error_classes, classes);
    Py_RETURN_NONE;
}

// info(data) -> (width, height, planes, palette_words, palette_rgb, word_a, word_b,
//                comment, palette_offset, pixel_offset, complete_rows, truncated,
//                image_length)
PyObject* Info(PyObject*, PyObject* args) {
    PyObject* source;
    if (!PyArg_ParseTuple(args, "O", &source)) return nullptr;
    HeldBytes held;
    if (!HoldBytes(source, &held)) return nullptr;
    vurovi_info info;
    PyThreadState* thread = PyEval_SaveThread();
    const vurovi_error result = vurovi_get_info(held.data, held.length, &info);
    PyEval_RestoreThread(thread);

    PyObject* tuple = nullptr;
    if (result != VUROVI_OK) {
        RaiseError(result);
    } else {
        PyObject* words = PyTuple_New(info.palette_length);
        for (uint32_t i = 0; words != nullptr && i < info.palette_length; ++i) {
            PyObject* word = PyLong_FromLong(info.palette_words[i]);
            if (word == nullptr)
                Py_CLEAR(words);  // Py_BuildValue then passes the error on
            else
                PyTuple_SET_ITEM(words, i, word);
        }
        // info.comment points into held.bytes, which is still held here.
        tuple = Py_BuildValue(
            "(IIINy#IIy#nnIOn)", info.width, info.height, info.plane_count, words,
            reinterpret_cast<const char*>(info.palette_rgb),
            static_cast<Py_ssize_t>(3 * info.palette_length), info.word_a, info.word_b,
            info.comment != nullptr ? reinterpret_cast<const char*>(info.comment) : "",
            static_cast<Py_ssize_t>(info.comment_length),
            static_cast<Py_ssize_t>(info.palette_offset),
            static_cast<Py_ssize_t>(info.pixel_offset), info.complete_rows,
            info.truncated ? Py_True : Py_False, static_cast<Py_ssize_t>(info.image_length));
    }
    ReleaseBytes(&held);
    return tuple;
}

// A new bytes (or bytearray, when `writable`) of `size` bytes to decode into, or NULL.
PyObject* NewOutput(size_t size, bool writable, uint8_t** memory) {
    if (size > static_cast<size_t>(PY_SSIZE_T_MAX)) return RaiseError(VUROVI_ERROR_TOO_LARGE);
    const auto length = static_cast<Py_ssize_t>(size);
    PyObject* out = writable ? PyByteArray_FromStringAndSize(nullptr, length)
                             : PyBytes_FromStringAndSize(nullptr, length);
    if (out == nullptr) return nullptr;
    *memory =
        reinterpret_cast<uint8_t*>(writable ? PyByteArray_AS_STRING(out) : PyBytes_AS_STRING(out));
    return out;
}

// decode(data, layout, writable) -> bytes or bytearray of the minimum stride's rows.
PyObject* Decode(PyObject*, PyObject* args) {
    PyObject* source;
    int layout;
    int writable;
    if (!PyArg_ParseTuple(args, "Oip", &source, &layout, &writable)) return nullptr;
    HeldBytes held;
    if (!HoldBytes(source, &held)) return nullptr;
    const auto chosen = static_cast<vurovi_layout>(layout);
    PyObject* out = nullptr;
    vurovi_info info;
    size_t size = 0;
    // The size alone: the header, without the walk through the rows.
    vurovi_error result = vurovi_get_header(held.data, held.length, &info);
    if (result == VUROVI_OK) {
        result = vurovi_decoded_size(info.width, info.height, chosen, 0, &size);
    }
    uint8_t* pixels = nullptr;
    if (result != VUROVI_OK) {
        RaiseError(result);
    } else if ((out = NewOutput(size, writable != 0, &pixels)) != nullptr) {
        PyThreadState* thread = PyEval_SaveThread();
        result = vurovi_decode(held.data, held.length, chosen, pixels, size, 0, nullptr, nullptr);
        PyEval_RestoreThread(thread);
        if (result != VUROVI_OK) {
            Py_CLEAR(out);
            RaiseError(result);
        }
    }
    ReleaseBytes(&held);
    return out;
}

// decode_scaled(data, layout, width, height) -> bytes of width x height pixels.
PyObject* DecodeScaled(PyObject*, PyObject* args) {
    PyObject* source;
    int layout;
    unsigned int width;
    unsigned int height;
    if (!PyArg_ParseTuple(args, "OiII", &source, &layout, &width, &height)) return nullptr;
    HeldBytes held;
    if (!HoldBytes(source, &held)) return nullptr;
    const auto chosen = static_cast<vurovi_layout>(layout);
    PyObject* out = nullptr;
    vurovi_info info;
    size_t size = 0;
    size_t work_size = 0;
    vurovi_error result = vurovi_get_header(held.data, held.length, &info);
    if (result == VUROVI_OK) result = vurovi_decoded_size(width, height, chosen, 0, &size);
    if (result == VUROVI_OK) result = vurovi_scaled_work_size(info.width, width, &work_size);
    void* work = result == VUROVI_OK ? std::malloc(work_size) : nullptr;
    uint8_t* pixels = nullptr;
    if (result != VUROVI_OK) {
        RaiseError(result);
    } else if (work == nullptr) {
        PyErr_NoMemory();
    } else if ((out = NewOutput(size, false, &pixels)) != nullptr) {
        PyThreadState* thread = PyEval_SaveThread();
        result = vurovi_decode_scaled(held.data, held.length, chosen, width, height, pixels, size,
                                      0, work, work_size, nullptr, nullptr);
        PyEval_RestoreThread(thread);
        if (result != VUROVI_OK) {
            Py_CLEAR(out);
            RaiseError(result);
        }
    }
    std::free(work);
    ReleaseBytes(&held);
    return out;
}

// Reads up to 16 colour words from a sequence of ints; false with an exception set.
bool ReadPaletteWords(PyObject* sequence, uint16_t words[VUROVI_MAX_COLOURS], size_t* count) {
    PyObject* fast = PySequence_Fast(sequence, "palette_words must be a sequence of ints");
    if (fast == nullptr) return false;
    const Py_ssize_t length = PySequence_Fast_GET_SIZE(fast);
    bool ok = true;
    if (length > VUROVI_MAX_COLOURS) {
        RaiseError(VUROVI_ERROR_PALETTE_LENGTH, "more than 16 colours");
        ok = false;
    }
    for (Py_ssize_t i = 0; ok && i < length; ++i) {
        const long word = PyLong_AsLong(PySequence_Fast_GET_ITEM(fast, i));
        if (word == -1 && PyErr_Occurred()) {
            ok = false;
        } else if (word < 0 || word > 0xFFFF) {
            RaiseError(VUROVI_ERROR_ARGUMENT, "a colour word is 0 to 65535");
            ok = false;
        } else {
            words[i] = static_cast<uint16_t>(word);
        }
    }
    Py_DECREF(fast);
    *count = static_cast<size_t>(length);
    return ok;
}

// encode(indexes, width, height, palette_words, comment, planes, word_a, word_b) -> bytes.
// `indexes` holds width * height bytes, rows one after the other.
PyObject* Encode(PyObject*, PyObject* args) {
    PyObject* index_source;
    unsigned int width;
    unsigned int height;
    PyObject* palette;
    PyObject* comment_source;
    int planes;
    unsigned short word_a;
    unsigned short word_b;
    if (!PyArg_ParseTuple(args, "OIIOOiHH", &index_source, &width, &height, &palette,
                          &comment_source, &planes, &word_a, &word_b)) {
        return nullptr;
    }
    uint16_t words[VUROVI_MAX_COLOURS] = {};
    size_t word_count = 0;
    if (!ReadPaletteWords(palette, words, &word_count)) return nullptr;
    HeldBytes indexes;
    HeldBytes comment;
    if (!HoldBytes(index_source, &indexes)) return nullptr;
    if (!HoldBytes(comment_source, &comment)) {
        ReleaseBytes(&indexes);
        return nullptr;
    }
    PyObject* out = nullptr;
    // Both are below 2^32, so their product fits 64 bits; it is compared with the bytes there
    // are before anything reads the indexes.
    const uint64_t needed = static_cast<uint64_t>(width) * height;
    if (needed != indexes.length) {
        PyErr_Format(PyExc_ValueError, "indexes hold %zu bytes, not width * height = %llu",
                     indexes.length, static_cast<unsigned long long>(needed));
    } else {
        vurovi_encode_input input{};
        input.indexes = needed > 0 ? indexes.data : nullptr;
        input.stride = width;
        input.width = width;
        input.height = height;
        input.palette_words = words;
        input.palette_length = word_count;
        input.comment = comment.length > 0 ? comment.data : nullptr;
        input.comment_length = comment.length;
        input.plane_count = planes;
        input.word_a = word_a;
        input.word_b = word_b;
        size_t size = 0;
        PyThreadState* thread = PyEval_SaveThread();
        vurovi_error result = vurovi_encode(&input, nullptr, 0, &size);
        PyEval_RestoreThread(thread);
        uint8_t* stream = nullptr;
        if (result != VUROVI_OK) {
            RaiseError(result);
        } else if ((out = NewOutput(size, false, &stream)) != nullptr) {
            size_t written = 0;
            thread = PyEval_SaveThread();
            result = vurovi_encode(&input, stream, size, &written);
            PyEval_RestoreThread(thread);
            if (result != VUROVI_OK || written != size) {
                Py_CLEAR(out);
                RaiseError(result != VUROVI_OK ? result : VUROVI_ERROR_BUFFER_TOO_SMALL);
            }
        }
    }
    ReleaseBytes(&comment);
    ReleaseBytes(&indexes);
    return out;
}

// The colours of RGBA pixels, numbered in the order they first appear from the top left.
// Returns false at a pixel not fully opaque or a 17th colour, with its position.
struct ColourIndexing {
    uint32_t colours[VUROVI_MAX_COLOURS];  // 0xRRGGBB
    size_t count;
    size_t failed_at;
    bool too_many;  // else: not opaque
};

bool IndexColours(const uint8_t* rgba, size_t pixels, uint8_t* indexes, ColourIndexing* out) {
    out->count = 0;
    uint32_t last = 0;  // the colour of the previous pixel and its index: runs are common
    uint8_t last_index = 0;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = rgba + 4 * i;
        if (p[3] != 255) {
            out->failed_at = i;
            out->too_many = false;
            return false;
        }
        const uint32_t colour = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
        if (i == 0 || colour != last) {
            size_t index = 0;
            while (index < out->count && out->colours[index] != colour) ++index;
            if (index == out->count) {
                if (out->count == VUROVI_MAX_COLOURS) {
                    out->failed_at = i;
                    out->too_many = true;
                    return false;
                }
                out->colours[out->count++] = colour;
            }
            last = colour;
            last_index = static_cast<uint8_t>(index);
        }
        indexes[i] = last_index;
    }
    return true;
}

// index_rgba(rgba) -> (indexes, colours) with colours as (r, g, b) tuples, or
// (None, ("too many" | "not opaque", pixel)) when the pixels cannot be indexed.
PyObject* IndexRgba(PyObject*, PyObject* args) {
    PyObject* source;
    if (!PyArg_ParseTuple(args, "O", &source)) return nullptr;
    HeldBytes held;
    if (!HoldBytes(source, &held)) return nullptr;
    const size_t pixels = held.length / 4;
    uint8_t* indexes = nullptr;
    PyObject* out = NewOutput(pixels, false, &indexes);
    PyObject* result = nullptr;
    if (out != nullptr) {
        ColourIndexing indexing;
        PyThreadState* thread = PyEval_SaveThread();
        const bool ok = IndexColours(held.data, pixels, indexes, &indexing);
        PyEval_RestoreThread(thread);
        if (!ok) {
            result =
                Py_BuildValue("(O(sn))", Py_None, indexing.too_many ? "too many" : "not opaque",
                              static_cast<Py_ssize_t>(indexing.failed_at));
        } else {
            PyObject* colours = PyTuple_New(static_cast<Py_ssize_t>(indexing.count));
            for (size_t i = 0; colours != nullptr && i < indexing.count; ++i) {
                const uint32_t c = indexing.colours[i];
                PyObject* rgb =
                    Py_BuildValue("(iii)", static_cast<int>(c >> 16),
                                  static_cast<int>((c >> 8) & 0xFF), static_cast<int>(c & 0xFF));
                if (rgb == nullptr)
                    Py_CLEAR(colours);
                else
                    PyTuple_SET_ITEM(colours, static_cast<Py_ssize_t>(i), rgb);
            }
            result = Py_BuildValue("(ON)", out, colours);
        }
        Py_DECREF(out);
    }
    ReleaseBytes(&held);
    return result;
}

PyObject* ColourWord(PyObject*, PyObject* args) {
    unsigned char red;
    unsigned char green;
    unsigned char blue;
    if (!PyArg_ParseTuple(args, "bbb", &red, &green, &blue)) return nullptr;
    return PyLong_FromLong(vurovi_colour_word(red, green, blue));
}

PyObject* Strerror(PyObject*, PyObject* args) {
    int code;
    if (!PyArg_ParseTuple(args, "i", &code)) return nullptr;
    return PyUnicode_FromString(vurovi_strerror(static_cast<vurovi_error>(code)));
}

PyObject* Version(PyObject*, PyObject*) {
    return PyUnicode_FromString(vurovi_version_string());
}

PyMethodDef g_methods[] = {
    {"_set_error_classes", SetErrorClasses, METH_VARARGS, nullptr},
    {"info", Info, METH_VARARGS, nullptr},
    {"decode", Decode, METH_VARARGS, nullptr},
    {"decode_scaled", DecodeScaled, METH_VARARGS, nullptr},
    {"encode", Encode, METH_VARARGS, nullptr},
    {"colour_word", ColourWord, METH_VARARGS, nullptr},
    {"index_rgba", IndexRgba, METH_VARARGS, nullptr},
    {"strerror", Strerror, METH_VARARGS, nullptr},
    {"version", Version, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT,
    "vurovi._vurovi",
    nullptr,
    -1,
    g_methods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__vurovi(void) {
    PyObject* module = PyModule_Create(&g_module);
    if (module == nullptr) return nullptr;
    const struct {
        const char* name;
        long value;
    } constants[] = {
        {"LAYOUT_INDEX8", VUROVI_LAYOUT_INDEX8},
        {"LAYOUT_RGB8", VUROVI_LAYOUT_RGB8},
        {"LAYOUT_RGBA8", VUROVI_LAYOUT_RGBA8},
        {"PLANES_AUTO", VUROVI_PLANES_AUTO},
        {"DEFAULT_MAX_PIXELS", static_cast<long>(VUROVI_DEFAULT_MAX_PIXELS)},
    };
    for (const auto& constant : constants) {
        if (PyModule_AddIntConstant(module, constant.name, constant.value) != 0) {
            Py_DECREF(module);
            return nullptr;
        }
    }
    return module;
}
