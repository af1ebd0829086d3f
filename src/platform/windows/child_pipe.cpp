#include "platform/windows/child_pipe.hpp"

#include "platform/random.hpp"

namespace velto::platform::win {
namespace {

constexpr DWORD kPipeBuffer = 64 * 1024;

} // namespace

std::optional<std::wstring> random_pipe_name()
{
    unsigned char bytes[16];
    if (!random_bytes(bytes, sizeof bytes)) return std::nullopt;
    std::wstring name = L"\\\\.\\pipe\\velto-";
    constexpr wchar_t kDigits[] = L"0123456789abcdef";
    for (const unsigned char byte : bytes) {
        name += kDigits[byte >> 4];
        name += kDigits[byte & 0xF];
    }
    return name;
}

ChildPipeModes child_pipe_modes(bool child_reads)
{
    return {static_cast<DWORD>((child_reads ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND) | FILE_FLAG_OVERLAPPED |
                               FILE_FLAG_FIRST_PIPE_INSTANCE),
            static_cast<DWORD>(PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS)};
}

DWORD OwnUserOnlySecurity::build()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return ::GetLastError();
    const Handle owned_token(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size);
    if (size == 0 || !::GetTokenInformation(token, TokenUser, user_.data(), size, &size)) return ::GetLastError();
    PSID user = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;

    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(user));
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    if (!::InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) ||
        !::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user) ||
        !::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return ::GetLastError();
    attributes_ = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
    return ERROR_SUCCESS;
}

DWORD open_child_pipe(PipePair& pipe, bool child_reads, const std::wstring& name)
{
    OwnUserOnlySecurity security;
    if (const DWORD e = security.build()) return e;
    const ChildPipeModes modes = child_pipe_modes(child_reads);
    if (!pipe.ours.reset(::CreateNamedPipeW(name.c_str(), modes.open_mode, modes.pipe_mode, 1, kPipeBuffer, kPipeBuffer,
                                            0, security.attributes())))
        return ::GetLastError();
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!pipe.childs.reset(::CreateFileW(name.c_str(), child_reads ? GENERIC_READ : GENERIC_WRITE, 0, &inheritable,
                                         OPEN_EXISTING, 0, nullptr)))
        return ::GetLastError();
    return ERROR_SUCCESS;
}

PendingIo after_wait(DWORD wait_result, bool completed)
{
    if (completed) return PendingIo::Finished;
    return wait_result == WAIT_FAILED ? PendingIo::WaitFailed : PendingIo::Running;
}

} // namespace velto::platform::win
