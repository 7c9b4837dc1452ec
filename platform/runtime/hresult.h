#pragma once
// Result codes of the runtime, with the platform's numeric values.
#include <cstdint>

using HRESULT = std::int32_t;

namespace rt {

constexpr HRESULT make_hresult(std::uint32_t value) noexcept { return static_cast<HRESULT>(value); }

constexpr bool succeeded(HRESULT hr) noexcept { return hr >= 0; }
constexpr bool failed(HRESULT hr) noexcept { return hr < 0; }

}  // namespace rt

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = rt::make_hresult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = rt::make_hresult(0x80004002);
inline constexpr HRESULT E_POINTER = rt::make_hresult(0x80004003);
inline constexpr HRESULT E_ABORT = rt::make_hresult(0x80004004);
inline constexpr HRESULT E_FAIL = rt::make_hresult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = rt::make_hresult(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = rt::make_hresult(0x80070005);
inline constexpr HRESULT E_HANDLE = rt::make_hresult(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = rt::make_hresult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = rt::make_hresult(0x80070057);
inline constexpr HRESULT E_BOUNDS = rt::make_hresult(0x8000000B);
inline constexpr HRESULT E_CHANGED_STATE = rt::make_hresult(0x8000000C);
inline constexpr HRESULT E_ILLEGAL_STATE_CHANGE = rt::make_hresult(0x8000000D);
inline constexpr HRESULT E_ILLEGAL_METHOD_CALL = rt::make_hresult(0x8000000E);
inline constexpr HRESULT E_ILLEGAL_DELEGATE_ASSIGNMENT = rt::make_hresult(0x80000018);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = rt::make_hresult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = rt::make_hresult(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = rt::make_hresult(0x80040154);
inline constexpr HRESULT CO_E_NOTINITIALIZED = rt::make_hresult(0x800401F0);
inline constexpr HRESULT RPC_E_DISCONNECTED = rt::make_hresult(0x80010108);
inline constexpr HRESULT RPC_E_WRONG_THREAD = rt::make_hresult(0x8001010E);
inline constexpr HRESULT HRESULT_RPC_S_SERVER_UNAVAILABLE = rt::make_hresult(0x800706BA);
inline constexpr HRESULT JSCRIPT_E_CANTEXECUTE = rt::make_hresult(0x89020001);
inline constexpr HRESULT RO_E_CLOSED = rt::make_hresult(0x80000013);
inline constexpr HRESULT DISP_E_OVERFLOW = rt::make_hresult(0x8002000A);
inline constexpr HRESULT TYPE_E_TYPEMISMATCH = rt::make_hresult(0x80028CA0);
inline constexpr HRESULT HRESULT_ERROR_CANCELLED = rt::make_hresult(0x800704C7);
inline constexpr HRESULT HRESULT_ERROR_NOT_SUPPORTED = rt::make_hresult(0x80070032);
inline constexpr HRESULT HRESULT_ERROR_ARITHMETIC_OVERFLOW = rt::make_hresult(0x80070216);
inline constexpr HRESULT HRESULT_ERROR_FILE_NOT_FOUND = rt::make_hresult(0x80070002);
inline constexpr HRESULT HRESULT_ERROR_HANDLE_EOF = rt::make_hresult(0x80070026);
inline constexpr HRESULT STG_E_INVALIDFUNCTION = rt::make_hresult(0x80030001);
inline constexpr HRESULT STG_E_READFAULT = rt::make_hresult(0x8003001E);
inline constexpr HRESULT STG_E_WRITEFAULT = rt::make_hresult(0x8003001D);

// Imaging component codes.
inline constexpr HRESULT WINCODEC_ERR_GENERIC_ERROR = E_FAIL;
inline constexpr HRESULT WINCODEC_ERR_INVALIDPARAMETER = E_INVALIDARG;
inline constexpr HRESULT WINCODEC_ERR_OUTOFMEMORY = E_OUTOFMEMORY;
inline constexpr HRESULT WINCODEC_ERR_NOTIMPLEMENTED = E_NOTIMPL;
inline constexpr HRESULT WINCODEC_ERR_ABORTED = E_ABORT;
inline constexpr HRESULT WINCODEC_ERR_ACCESSDENIED = E_ACCESSDENIED;
inline constexpr HRESULT WINCODEC_ERR_WRONGSTATE = rt::make_hresult(0x88982F04);
inline constexpr HRESULT WINCODEC_ERR_VALUEOUTOFRANGE = rt::make_hresult(0x88982F05);
inline constexpr HRESULT WINCODEC_ERR_UNKNOWNIMAGEFORMAT = rt::make_hresult(0x88982F07);
inline constexpr HRESULT WINCODEC_ERR_UNSUPPORTEDVERSION = rt::make_hresult(0x88982F0B);
inline constexpr HRESULT WINCODEC_ERR_NOTINITIALIZED = rt::make_hresult(0x88982F0C);
inline constexpr HRESULT WINCODEC_ERR_ALREADYLOCKED = rt::make_hresult(0x88982F0D);
inline constexpr HRESULT WINCODEC_ERR_PROPERTYNOTFOUND = rt::make_hresult(0x88982F40);
inline constexpr HRESULT WINCODEC_ERR_PROPERTYNOTSUPPORTED = rt::make_hresult(0x88982F41);
inline constexpr HRESULT WINCODEC_ERR_PROPERTYSIZE = rt::make_hresult(0x88982F42);
inline constexpr HRESULT WINCODEC_ERR_CODECPRESENT = rt::make_hresult(0x88982F43);
inline constexpr HRESULT WINCODEC_ERR_CODECNOTHUMBNAIL = rt::make_hresult(0x88982F44);
inline constexpr HRESULT WINCODEC_ERR_PALETTEUNAVAILABLE = rt::make_hresult(0x88982F45);
inline constexpr HRESULT WINCODEC_ERR_CODECTOOMANYSCANLINES = rt::make_hresult(0x88982F46);
inline constexpr HRESULT WINCODEC_ERR_INTERNALERROR = rt::make_hresult(0x88982F48);
inline constexpr HRESULT WINCODEC_ERR_SOURCERECTDOESNOTMATCHDIMENSIONS = rt::make_hresult(0x88982F49);
inline constexpr HRESULT WINCODEC_ERR_COMPONENTNOTFOUND = rt::make_hresult(0x88982F50);
inline constexpr HRESULT WINCODEC_ERR_IMAGESIZEOUTOFRANGE = rt::make_hresult(0x88982F51);
inline constexpr HRESULT WINCODEC_ERR_TOOMUCHMETADATA = rt::make_hresult(0x88982F52);
inline constexpr HRESULT WINCODEC_ERR_BADIMAGE = rt::make_hresult(0x88982F60);
inline constexpr HRESULT WINCODEC_ERR_BADHEADER = rt::make_hresult(0x88982F61);
inline constexpr HRESULT WINCODEC_ERR_FRAMEMISSING = rt::make_hresult(0x88982F62);
inline constexpr HRESULT WINCODEC_ERR_BADMETADATAHEADER = rt::make_hresult(0x88982F63);
inline constexpr HRESULT WINCODEC_ERR_BADSTREAMDATA = rt::make_hresult(0x88982F70);
inline constexpr HRESULT WINCODEC_ERR_STREAMWRITE = rt::make_hresult(0x88982F71);
inline constexpr HRESULT WINCODEC_ERR_STREAMREAD = rt::make_hresult(0x88982F72);
inline constexpr HRESULT WINCODEC_ERR_STREAMNOTAVAILABLE = rt::make_hresult(0x88982F73);
inline constexpr HRESULT WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT = rt::make_hresult(0x88982F80);
inline constexpr HRESULT WINCODEC_ERR_UNSUPPORTEDOPERATION = rt::make_hresult(0x88982F81);
inline constexpr HRESULT WINCODEC_ERR_INVALIDREGISTRATION = rt::make_hresult(0x88982F8A);
inline constexpr HRESULT WINCODEC_ERR_COMPONENTINITIALIZEFAILURE = rt::make_hresult(0x88982F8B);
inline constexpr HRESULT WINCODEC_ERR_INSUFFICIENTBUFFER = rt::make_hresult(0x88982F8C);
inline constexpr HRESULT WINCODEC_ERR_DUPLICATEMETADATAPRESENT = rt::make_hresult(0x88982F8D);
inline constexpr HRESULT WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE = rt::make_hresult(0x88982F8E);
inline constexpr HRESULT WINCODEC_ERR_UNEXPECTEDSIZE = rt::make_hresult(0x88982F8F);
inline constexpr HRESULT WINCODEC_ERR_INVALIDQUERYREQUEST = rt::make_hresult(0x88982F90);
inline constexpr HRESULT WINCODEC_ERR_UNEXPECTEDMETADATATYPE = rt::make_hresult(0x88982F91);
inline constexpr HRESULT WINCODEC_ERR_REQUESTONLYVALIDATMETADATAROOT = rt::make_hresult(0x88982F92);
inline constexpr HRESULT WINCODEC_ERR_INVALIDQUERYCHARACTER = rt::make_hresult(0x88982F93);
inline constexpr HRESULT WINCODEC_ERR_WIN32ERROR = rt::make_hresult(0x88982F94);
inline constexpr HRESULT WINCODEC_ERR_INVALIDPROGRESSIVELEVEL = rt::make_hresult(0x88982F95);
inline constexpr HRESULT WINCODEC_ERR_INVALIDJPEGSCANINDEX = rt::make_hresult(0x88982F96);

// Graphics device codes.
inline constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = rt::make_hresult(0x887A0005);
inline constexpr HRESULT DXGI_ERROR_DEVICE_HUNG = rt::make_hresult(0x887A0006);
inline constexpr HRESULT DXGI_ERROR_DEVICE_RESET = rt::make_hresult(0x887A0007);
inline constexpr HRESULT D2DERR_RECREATE_TARGET = rt::make_hresult(0x8899000C);
