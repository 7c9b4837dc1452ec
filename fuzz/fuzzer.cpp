// The one libFuzzer harness source, built once per entry: ORV_FUZZ_CODEC names a catalogue row
// for the codec contract, ORV_FUZZ_ENTRY any other entry function.
#include <cstddef>
#include <cstdint>

#ifdef ORV_FUZZ_CODEC
#include "fuzz/imaging/FuzzEntry.h"
#include "platform/imaging/codecs/Containers.h"
#define ORV_FUZZ_NAME_(row) #row
#define ORV_FUZZ_NAME(row) ORV_FUZZ_NAME_(row)
namespace {
constexpr imaging::codecs::CodecKind kindNamed(std::string_view name) {
    for (const auto& identity : imaging::codecs::kContainerIdentities)
        if (identity.name == name) return identity.kind;
    throw "no container row of that name";  // fails the constant evaluation: a build error
}
constexpr auto kFuzzedKind = kindNamed(ORV_FUZZ_NAME(ORV_FUZZ_CODEC));
}  // namespace
#define ORV_FUZZ_CALL(data, size) imaging::fuzz::exerciseCodec(kFuzzedKind, data, size)
#else
#include ORV_FUZZ_HEADER
#define ORV_FUZZ_CALL(data, size) ORV_FUZZ_ENTRY(data, size)
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return ORV_FUZZ_CALL(data, size); }
