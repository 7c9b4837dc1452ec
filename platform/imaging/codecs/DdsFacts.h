#pragma once
// DDS texture description, as IWICDdsDecoder::GetParameters and GetFrame report it.
#include <cstdint>

namespace imaging::codecs {

// WICDdsDimension and WICDdsAlphaMode values.
enum class DdsDimension : std::uint32_t { Texture1D = 0, Texture2D = 1, Texture3D = 2, TextureCube = 3 };
enum class DdsAlphaMode : std::uint32_t { Unknown = 0, Straight = 1, Premultiplied = 2, Opaque = 3, Custom = 4 };

struct DdsParameters {
    std::uint32_t width = 0, height = 0, depth = 1;
    std::uint32_t mipLevels = 1;
    std::uint32_t arraySize = 1;   // cube maps count their faces here too, six per cube
    std::uint32_t dxgiFormat = 0;  // DXGI_FORMAT number
    DdsDimension dimension = DdsDimension::Texture2D;
    DdsAlphaMode alphaMode = DdsAlphaMode::Unknown;
};

struct DdsFrameFacts {
    std::uint32_t arrayIndex = 0, mipLevel = 0, sliceIndex = 0;
    bool blockCompressed = false;
    std::uint64_t dataOffset = 0;  // the stored surface in the file
    std::uint64_t dataSize = 0;
};

}  // namespace imaging::codecs
