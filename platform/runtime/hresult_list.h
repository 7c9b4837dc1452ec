#pragma once
// Every result code of the runtime, once: its name, its value and the text the system's message
// lookup gives for it. hresult.h makes the constants from this list and system_message.cpp the
// message table, so a code cannot exist without its message.
//
// X(name, value, text)
#define ORV_HRESULT_LIST(X)                                                                                                  \
    X(S_OK, 0x00000000, "The operation completed successfully.")                                                             \
    X(S_FALSE, 0x00000001, "Incorrect function.")                                                                            \
    X(E_NOTIMPL, 0x80004001, "Not implemented")                                                                              \
    X(E_NOINTERFACE, 0x80004002, "No such interface supported")                                                              \
    X(E_POINTER, 0x80004003, "Invalid pointer")                                                                              \
    X(E_ABORT, 0x80004004, "Operation aborted")                                                                              \
    X(E_FAIL, 0x80004005, "Unspecified error")                                                                               \
    X(E_UNEXPECTED, 0x8000FFFF, "Catastrophic failure")                                                                      \
    X(E_ACCESSDENIED, 0x80070005, "Access is denied.")                                                                       \
    X(E_HANDLE, 0x80070006, "The handle is invalid.")                                                                        \
    X(E_OUTOFMEMORY, 0x8007000E, "Not enough memory resources are available to complete this operation.")                   \
    X(E_INVALIDARG, 0x80070057, "The parameter is incorrect.")                                                               \
    X(E_BOUNDS, 0x8000000B, "The operation attempted to access data outside the valid range")                                \
    X(E_CHANGED_STATE, 0x8000000C,                                                                                           \
      "A concurrent or interleaved operation changed the state of the object, invalidating this operation.")                 \
    X(E_ILLEGAL_STATE_CHANGE, 0x8000000D, "An illegal state change was requested.")                                          \
    X(E_ILLEGAL_METHOD_CALL, 0x8000000E, "A method was called at an unexpected time.")                                       \
    X(E_ILLEGAL_DELEGATE_ASSIGNMENT, 0x80000018, "A delegate was assigned when not allowed.")                                \
    X(RO_E_CLOSED, 0x80000013, "The object has been closed.")                                                                \
    X(CLASS_E_NOAGGREGATION, 0x80040110, "Class does not support aggregation (or class object is remote)")                   \
    X(CLASS_E_CLASSNOTAVAILABLE, 0x80040111, "ClassFactory cannot supply requested class")                                   \
    X(REGDB_E_CLASSNOTREG, 0x80040154, "Class not registered")                                                               \
    X(CO_E_NOTINITIALIZED, 0x800401F0, "CoInitialize has not been called.")                                                  \
    X(RPC_E_DISCONNECTED, 0x80010108, "The object invoked has disconnected from its clients.")                               \
    X(RPC_E_WRONG_THREAD, 0x8001010E, "The application called an interface that was marshalled for a different thread.")     \
    X(HRESULT_RPC_S_SERVER_UNAVAILABLE, 0x800706BA, "The RPC server is unavailable.")                                        \
    X(JSCRIPT_E_CANTEXECUTE, 0x89020001, "Function could not execute because it was deallocated or garbage collected.")      \
    X(DISP_E_OVERFLOW, 0x8002000A, "Out of present range.")                                                                  \
    X(TYPE_E_TYPEMISMATCH, 0x80028CA0, "Type mismatch.")                                                                     \
    X(HRESULT_ERROR_CANCELLED, 0x800704C7, "The operation was canceled by the user.")                                        \
    X(HRESULT_ERROR_NOT_SUPPORTED, 0x80070032, "The request is not supported.")                                              \
    X(HRESULT_ERROR_ARITHMETIC_OVERFLOW, 0x80070216, "Arithmetic result exceeded 32 bits.")                                  \
    X(HRESULT_ERROR_FILE_NOT_FOUND, 0x80070002, "The system cannot find the file specified.")                                \
    X(HRESULT_ERROR_PATH_NOT_FOUND, 0x80070003, "The system cannot find the path specified.")                                \
    X(HRESULT_ERROR_HANDLE_EOF, 0x80070026, "Reached the end of the file.")                                                  \
    X(HRESULT_ERROR_DISK_FULL, 0x80070070, "There is not enough space on the disk.")                                         \
    X(HRESULT_ERROR_MOD_NOT_FOUND, 0x8007007E, "The specified module could not be found.")                                   \
    X(HRESULT_ERROR_PROC_NOT_FOUND, 0x8007007F, "The specified procedure could not be found.")                               \
    X(STG_E_INVALIDFUNCTION, 0x80030001, "Unable to perform requested operation.")                                           \
    X(STG_E_WRITEFAULT, 0x8003001D, "A disk error occurred during a write operation.")                                       \
    X(STG_E_READFAULT, 0x8003001E, "A disk error occurred during a read operation.")                                         \
    /* Imaging component codes. */                                                                                           \
    X(WINCODEC_ERR_WRONGSTATE, 0x88982F04, "The codec is in the wrong state.")                                               \
    X(WINCODEC_ERR_VALUEOUTOFRANGE, 0x88982F05, "The value is out of range.")                                                \
    X(WINCODEC_ERR_UNKNOWNIMAGEFORMAT, 0x88982F07, "The image format is unknown.")                                           \
    X(WINCODEC_ERR_UNSUPPORTEDVERSION, 0x88982F0B, "The SDK version is unsupported.")                                        \
    X(WINCODEC_ERR_NOTINITIALIZED, 0x88982F0C, "The component is not initialized.")                                          \
    X(WINCODEC_ERR_ALREADYLOCKED, 0x88982F0D, "There is already an outstanding read or write lock.")                         \
    X(WINCODEC_ERR_PROPERTYNOTFOUND, 0x88982F40, "The specified bitmap property cannot be found.")                           \
    X(WINCODEC_ERR_PROPERTYNOTSUPPORTED, 0x88982F41, "The bitmap codec does not support the bitmap property.")               \
    X(WINCODEC_ERR_PROPERTYSIZE, 0x88982F42, "The bitmap property size is invalid.")                                         \
    X(WINCODEC_ERR_CODECPRESENT, 0x88982F43, "An unknown error has occurred.")                                               \
    X(WINCODEC_ERR_CODECNOTHUMBNAIL, 0x88982F44, "The bitmap codec does not support a thumbnail.")                           \
    X(WINCODEC_ERR_PALETTEUNAVAILABLE, 0x88982F45, "The bitmap palette is unavailable.")                                     \
    X(WINCODEC_ERR_CODECTOOMANYSCANLINES, 0x88982F46, "Too many scanlines were requested.")                                  \
    X(WINCODEC_ERR_INTERNALERROR, 0x88982F48, "An internal error occurred.")                                                 \
    X(WINCODEC_ERR_SOURCERECTDOESNOTMATCHDIMENSIONS, 0x88982F49, "The bitmap bounds do not match the bitmap dimensions.")     \
    X(WINCODEC_ERR_COMPONENTNOTFOUND, 0x88982F50, "The component cannot be found.")                                          \
    X(WINCODEC_ERR_IMAGESIZEOUTOFRANGE, 0x88982F51, "The bitmap size is outside the valid range.")                           \
    X(WINCODEC_ERR_TOOMUCHMETADATA, 0x88982F52, "There is too much metadata to be written to the bitmap.")                   \
    X(WINCODEC_ERR_BADIMAGE, 0x88982F60, "The image is unrecognized.")                                                       \
    X(WINCODEC_ERR_BADHEADER, 0x88982F61, "The image header is unrecognized.")                                               \
    X(WINCODEC_ERR_FRAMEMISSING, 0x88982F62, "The bitmap frame is missing.")                                                 \
    X(WINCODEC_ERR_BADMETADATAHEADER, 0x88982F63, "The image metadata header is unrecognized.")                              \
    X(WINCODEC_ERR_BADSTREAMDATA, 0x88982F70, "The stream data is unrecognized.")                                            \
    X(WINCODEC_ERR_STREAMWRITE, 0x88982F71, "Failed to write to the stream.")                                                \
    X(WINCODEC_ERR_STREAMREAD, 0x88982F72, "Failed to read from the stream.")                                                \
    X(WINCODEC_ERR_STREAMNOTAVAILABLE, 0x88982F73, "The stream is not available.")                                           \
    X(WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT, 0x88982F80, "The bitmap pixel format is unsupported.")                            \
    X(WINCODEC_ERR_UNSUPPORTEDOPERATION, 0x88982F81, "The operation is unsupported.")                                        \
    X(WINCODEC_ERR_INVALIDREGISTRATION, 0x88982F8A, "The component registration is invalid.")                                \
    X(WINCODEC_ERR_COMPONENTINITIALIZEFAILURE, 0x88982F8B, "The component initialization has failed.")                       \
    X(WINCODEC_ERR_INSUFFICIENTBUFFER, 0x88982F8C, "The buffer allocated is insufficient.")                                  \
    X(WINCODEC_ERR_DUPLICATEMETADATAPRESENT, 0x88982F8D, "Duplicate metadata is present.")                                   \
    X(WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE, 0x88982F8E, "The bitmap property type is unexpected.")                            \
    X(WINCODEC_ERR_UNEXPECTEDSIZE, 0x88982F8F, "The size is unexpected.")                                                    \
    X(WINCODEC_ERR_INVALIDQUERYREQUEST, 0x88982F90, "The property query is invalid.")                                        \
    X(WINCODEC_ERR_UNEXPECTEDMETADATATYPE, 0x88982F91, "The metadata type is unexpected.")                                   \
    X(WINCODEC_ERR_REQUESTONLYVALIDATMETADATAROOT, 0x88982F92, "The specified bitmap property is only valid at root level.") \
    X(WINCODEC_ERR_INVALIDQUERYCHARACTER, 0x88982F93, "The query string contains an invalid character.")                    \
    X(WINCODEC_ERR_WIN32ERROR, 0x88982F94, "Windows Codecs received an error from the Win32 system.")                        \
    X(WINCODEC_ERR_INVALIDPROGRESSIVELEVEL, 0x88982F95, "The requested level of detail is not present.")                     \
    X(WINCODEC_ERR_INVALIDJPEGSCANINDEX, 0x88982F96, "The scan index is invalid.")                                           \
    /* Graphics device codes. */                                                                                             \
    X(DXGI_ERROR_INVALID_CALL, 0x887A0001,                                                                                   \
      "The application made a call that is invalid. Either the parameters of the call or the state of some object was "      \
      "incorrect. Enable the D3D debug layer in order to see details via debug messages.")                                   \
    X(DXGI_ERROR_DEVICE_REMOVED, 0x887A0005,                                                                                 \
      "The GPU device instance has been suspended. Use GetDeviceRemovedReason to determine the appropriate action.")         \
    X(DXGI_ERROR_DEVICE_HUNG, 0x887A0006,                                                                                    \
      "The GPU will not respond to more commands, most likely because of an invalid command passed by the calling "          \
      "application.")                                                                                                        \
    X(DXGI_ERROR_DEVICE_RESET, 0x887A0007,                                                                                   \
      "The GPU will not respond to more commands, most likely because some other application submitted invalid commands. "   \
      "The calling application should re-create the device and continue.")                                                   \
    X(D2DERR_RECREATE_TARGET, 0x8899000C,                                                                                    \
      "There has been a presentation error that may be recoverable. The caller needs to recreate, rerender the entire "      \
      "frame, and reattempt present.")
