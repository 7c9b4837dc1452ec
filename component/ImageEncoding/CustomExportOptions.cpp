#include "component/ImageEncoding/CustomExportOptions.h"

#include <vector>

#include "component/Core/CustomVectorViewImpl.h"

namespace OrvinellComponent::ImageEncoding::implementation {

CustomExportOptions::CustomExportOptions()
    : m_frameOptions(Core::implementation::WinrtHelpersImpl::MakeCustomVectorView(
          std::vector<ImageEncoding::CustomExportFrameOptions>{})) {}

}  // namespace OrvinellComponent::ImageEncoding::implementation
