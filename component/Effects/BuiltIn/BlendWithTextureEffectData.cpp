/*
 * Stores and reports the texture file of a record under the record's lock.
 */
#include "component/Effects/BuiltIn/BlendWithTextureEffectData.h"

#include "component/Core/CustomVectorViewImpl.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

void BlendWithTextureEffectData::SetTextureFile(const ::Windows::Storage::StorageFile& file, const rt::hstring& path,
                                                std::int64_t timeStamp, bool flag) {
    // Read before anything is stored: a file whose path cannot be read leaves the record as it was.
    const rt::hstring stored = file ? file.Path() : path;
    std::lock_guard lock(m_ownLock);
    // Written under one lock, so that a reader holding it never sees a new file with an old path
    // or stamp.
    m_fields.TextureFile = file;
    m_fields.TextureFilePath = stored;
    // The flag counts only when no file is given; with one it is stored as false.
    m_fields.TextureFileFlag = file ? false : flag;
    m_fields.TextureFileTimeStamp = timeStamp;
}

::Windows::Foundation::Collections::IVectorView<::Windows::Storage::StorageFile>
BlendWithTextureEffectData::GetAssetFiles() const {
    ::Windows::Storage::StorageFile file{nullptr};
    {
        std::lock_guard lock(m_ownLock);
        file = m_fields.TextureFile;
    }
    // No file gives null, not an empty view.
    if (!file) return nullptr;
    return Core::implementation::WinrtHelpersImpl::MakeCustomVectorView<::Windows::Storage::StorageFile>({file});
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
