// Decode speed with a timing loop of its own, for where Google Benchmark is not available
// (the Win32 build under Wine) and for instruction counts:
//
//   decode_timing [rounds]              every case, `rounds` interleaved rounds (default 9),
//                                       then the summary of medians
//   decode_timing --once KIND WxH DEC   one decode of one picture, nothing else timed: for
//                                       callgrind (KIND literal|copy-above|repeat|random-ops,
//                                       DEC DecodeRow|DecodeRowPortable|per-pixel)
//   decode_timing --write KIND WxH FILE the picture of a kind and size as a title image file
//
// The 32-bit Windows build first decodes a picture on a stack that is deliberately not 16-byte
// aligned, as a 32-bit host may call, and checks that it gives the same bytes.
#if !defined(_WIN32)
#include <time.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_cases.h"

namespace {

using vurovi::bench::Case;
using vurovi::bench::Measurement;

// Natively the CPU time of this thread, user and system: on a machine shared with other work,
// wall-clock time also counts the time others had the processor. Under Wine the thread times
// are not reliable at this scale, so there it is wall-clock time.
double Seconds() {
#if defined(_WIN32)
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
#else
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
#endif
}

// The picture of a kind and size named as on the command line; false when either is unknown.
bool ParsePicture(const std::string& kindName, const std::string& size,
                  vurovi::bench::PictureKind* kind, int* width, int* height) {
    using vurovi::bench::PictureKind;
    bool kindFound = false;
    for (PictureKind k : {PictureKind::Literal, PictureKind::CopyAbove, PictureKind::Repeat,
                          PictureKind::RandomOps}) {
        if (kindName == vurovi::bench::PictureKindName(k)) {
            *kind = k;
            kindFound = true;
        }
    }
    return kindFound && std::sscanf(size.c_str(), "%dx%d", width, height) == 2 && *width >= 0 &&
           *width <= 65535 && *height >= 0 && *height <= 65535;
}

// Writes a picture to a file, for measuring the tools on the same pictures.
int WritePicture(const std::string& kindName, const std::string& size, const char* path) {
    vurovi::bench::PictureKind kind;
    int width = 0, height = 0;
    if (!ParsePicture(kindName, size, &kind, &width, &height)) {
        std::fprintf(stderr, "decode_timing --write: unknown picture kind or size\n");
        return 2;
    }
    const std::vector<uint8_t> picture = vurovi::bench::MakePicture(
        kind, static_cast<uint16_t>(width), static_cast<uint16_t>(height));
    std::FILE* file = std::fopen(path, "wb");
    const bool written =
        file != nullptr && std::fwrite(picture.data(), 1, picture.size(), file) == picture.size();
    if (file != nullptr && std::fclose(file) != 0) return 1;
    return written ? 0 : 1;
}

int DecodeOnce(const std::string& kindName, const std::string& size,
               const std::string& decoderName) {
    vurovi::bench::PictureKind kind;
    int width = 0, height = 0;
    const vurovi::bench::Decoder* decoder = nullptr;
    const std::vector<vurovi::bench::Decoder> decoders = vurovi::bench::Decoders();
    for (const auto& d : decoders) {
        if (decoderName == d.name) decoder = &d;
    }
    if (!ParsePicture(kindName, size, &kind, &width, &height) || decoder == nullptr) {
        std::fprintf(stderr, "decode_timing --once: unknown picture kind, size or decoder\n");
        return 2;
    }
    const std::vector<uint8_t> picture = vurovi::bench::MakePicture(
        kind, static_cast<uint16_t>(width), static_cast<uint16_t>(height));
    vurovi::TitleHeader header;
    vurovi::ParseTitleHeader(picture.data(), picture.size(), &header);
    std::vector<uint8_t> bits(vurovi::SurfaceSize(header.width, header.height), 0);
    vurovi::PixelSurface surface{bits.data(), vurovi::RowStride(header.width), header.width,
                                 header.height};
    vurovi::bench::DecodePictureOnce(header, picture.data(), picture.size(), decoder->decode,
                                     &surface);
    // Something of the output, so the decode cannot be left out.
    unsigned sum = 0;
    for (size_t i = 0; i < bits.size(); i += 4093) sum += bits[i];
    std::printf("decoded %s %s with %s (sample %u)\n", kindName.c_str(), size.c_str(),
                decoderName.c_str(), sum);
    return 0;
}

#if defined(_WIN32) && defined(__i386__)
// Calls job(argument) with the stack pointer 4 bytes off 16-byte alignment at the call.
extern "C" void CallWithMisalignedStack(void (*job)(void*), void* argument);
asm(R"(
    .text
    .globl _CallWithMisalignedStack
_CallWithMisalignedStack:
    pushl %ebp
    movl %esp, %ebp
    movl 8(%ebp), %ecx
    movl 12(%ebp), %eax
    andl $-16, %esp
    subl $8, %esp
    pushl %eax
    call *%ecx
    movl %ebp, %esp
    popl %ebp
    ret
)");

struct StackCheck {
    const std::vector<uint8_t>* picture;
    std::vector<uint8_t> bits;
};

void DecodeForStackCheck(void* argument) {
    auto* check = static_cast<StackCheck*>(argument);
    vurovi::TitleHeader header;
    vurovi::ParseTitleHeader(check->picture->data(), check->picture->size(), &header);
    check->bits.assign(vurovi::SurfaceSize(header.width, header.height), 0);
    vurovi::PixelSurface surface{check->bits.data(), vurovi::RowStride(header.width), header.width,
                                 header.height};
    vurovi::bench::DecodePictureOnce(header, check->picture->data(), check->picture->size(),
                                     vurovi::DecodeRow, &surface);
}

bool DecodesOnMisalignedStack() {
    bool same = true;
    for (auto kind : {vurovi::bench::PictureKind::Literal, vurovi::bench::PictureKind::RandomOps}) {
        const std::vector<uint8_t> picture = vurovi::bench::MakePicture(kind, 640, 400);
        StackCheck aligned{&picture, {}};
        StackCheck misaligned{&picture, {}};
        DecodeForStackCheck(&aligned);
        CallWithMisalignedStack(DecodeForStackCheck, &misaligned);
        same = same && aligned.bits == misaligned.bits;
    }
    return same;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--once") == 0)
        return DecodeOnce(argv[2], argv[3], argv[4]);
    if (argc == 5 && std::strcmp(argv[1], "--write") == 0)
        return WritePicture(argv[2], argv[3], argv[4]);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
    if (rounds < 1) {
        std::fprintf(
            stderr,
            "usage: decode_timing [rounds] | --once KIND WxH DECODER | --write KIND WxH FILE\n");
        return 2;
    }

#if defined(_WIN32) && defined(__i386__)
    if (!DecodesOnMisalignedStack()) {
        std::printf("decoding on a stack aligned to 4 bytes only gave different bytes\n");
        return 1;
    }
    std::printf("decoding on a stack aligned to 4 bytes only: same bytes\n");
#endif

    std::vector<std::unique_ptr<Case>> cases =
        vurovi::bench::MakeDecodeCases({{4096, 4096}, {640, 400}});
    const char* tmp = std::getenv("TMPDIR");
    for (auto& c : vurovi::bench::MakeEndToEndCases(4096, 4096, tmp != nullptr ? tmp : "/tmp")) {
        cases.push_back(std::move(c));
    }

    // Enough runs per measurement for about 30 ms, so the clock's resolution does not count.
    std::vector<int> runs(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        int count = 0;
        const double start = Seconds();
        double elapsed = 0;
        while (elapsed < 0.005) {
            cases[i]->Run();
            ++count;
            elapsed = Seconds() - start;
        }
        runs[i] = std::max(1, static_cast<int>(0.03 * count / elapsed));
    }

    // Interleaved: each round runs every case once, starting from a different case.
    std::vector<std::vector<double>> times(cases.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < cases.size(); ++k) {
            const size_t i = (k + static_cast<size_t>(round) * 7) % cases.size();
            const double start = Seconds();
            for (int r = 0; r < runs[i]; ++r) cases[i]->Run();
            times[i].push_back((Seconds() - start) / runs[i]);
        }
        std::fprintf(stderr, "round %d of %d\n", round + 1, rounds);
    }

    std::vector<Measurement> medians;
    for (size_t i = 0; i < cases.size(); ++i) {
        std::vector<double>& t = times[i];
        std::sort(t.begin(), t.end());
        const double median =
            t.size() % 2 == 1 ? t[t.size() / 2] : (t[t.size() / 2 - 1] + t[t.size() / 2]) / 2;
        medians.push_back(Measurement{cases[i]->name, median, cases[i]->pixels});
    }
#if defined(_WIN32)
    std::printf("%d interleaved rounds, medians of wall-clock time\n", rounds);
#else
    std::printf("%d interleaved rounds, medians of thread CPU time\n", rounds);
#endif
    vurovi::bench::PrintSummary(medians, stdout);
    return 0;
}
