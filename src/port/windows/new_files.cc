// New files on Windows: the replacement of a page, which must hold what the
// page holds besides its bytes (its security, no named streams), the rename
// by handle that replaces a page the run holds open, the recovery file, and
// the files killed runs left behind.
#include <aclapi.h>
#include <sddl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <optional>
#include <utility>
#include <vector>

#include "port/windows/helpers.h"
#include "port/windows/windows_platform.h"
#include "unicode/wide_text.h"

namespace splyce {
namespace {

// The attributes a replacement takes over from the file it replaces.
constexpr DWORD KEPT_ATTRIBUTES =
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The path of the file a link leads to, without the "\\?\" that the system
// puts in front when the path is short enough to do without it, unless the
// file was named in that form (`literal`): a listed name such as "x.htm."
// would be read as another file without it. `opened_as` is the name the
// handle was opened by.
bool final_path(HANDLE h, const std::wstring& opened_as, bool literal, std::wstring& path) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return false;
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.assign(n, L'\0');
  }
  if (!literal && buffer.starts_with(L"\\\\?\\") && buffer.size() - 4 < LONG_PATH) {
    if (buffer.starts_with(L"\\\\?\\UNC\\")) {
      buffer = L"\\\\" + buffer.substr(8);
    } else if (buffer.size() >= 6 && buffer[5] == L':') {
      buffer = buffer.substr(4);
    }
  }
  // The name the system gives must still lead to the file: wine gives a
  // folder's name without its trailing dot, which is another folder. The
  // name it was opened by, given back as it was, needs no second look.
  if (buffer == opened_as) {
    path = std::move(buffer);
    return true;
  }
  const OwnedHandle again(open_to_inspect(buffer));
  if (!again.valid()) return false;
  const FileInfo reached = describe(h);
  const FileInfo named = describe(again.get());
  if (!reached.exists || !named.exists || reached.identity.device != named.identity.device ||
      reached.identity.inode != named.identity.inode) {
    return false;
  }
  path = std::move(buffer);
  return true;
}

// FILE_RENAME_INFO as Windows 10 1709 reads it for FileRenameInfoEx, with
// flags in place of the one flag of older systems.
struct RenameInfoEx {
  DWORD flags;
  HANDLE root;
  DWORD length;
  WCHAR name[1];
};
constexpr int FILE_RENAME_INFO_EX = 22;
constexpr DWORD RENAME_REPLACE_IF_EXISTS = 0x1;
constexpr DWORD RENAME_POSIX_SEMANTICS = 0x2;

// Moves `from` over `to` with POSIX semantics: a file that is open (the
// page the run holds locked) can be replaced. Failed where the system or the
// file system does not offer it, or refuses.
SysResult rename_by_handle(const std::wstring& from, const std::wstring& to) {
  OwnedHandle h(CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, SHARE_ALL, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) return SysResult::failed(static_cast<int>(GetLastError()));
  const std::size_t bytes = offsetof(RenameInfoEx, name) + (to.size() + 1) * sizeof(WCHAR);
  std::vector<RenameInfoEx> storage(bytes / sizeof(RenameInfoEx) + 1);
  RenameInfoEx* info = storage.data();
  info->flags = RENAME_REPLACE_IF_EXISTS | RENAME_POSIX_SEMANTICS;
  info->root = nullptr;
  info->length = static_cast<DWORD>(to.size() * sizeof(WCHAR));
  std::memcpy(info->name, to.c_str(), (to.size() + 1) * sizeof(WCHAR));
  return result_of(SetFileInformationByHandle(h.get(), static_cast<FILE_INFO_BY_HANDLE_CLASS>(FILE_RENAME_INFO_EX),
                                              info, static_cast<DWORD>(bytes)) != 0);
}

// Makes a new file in the folder of `beside`, named as `pattern` tells;
// `name` gets its path. `tried` counts the names tried so far, so that two
// files made in the same tick get different names.
HANDLE make_beside(const std::wstring& beside, const NewFileName& pattern, DWORD attributes, DWORD access,
                     SECURITY_ATTRIBUTES* security, std::wstring& name, unsigned& tried) {
  const std::optional<std::u16string> head = utf16_from_utf8(pattern.head);
  const std::optional<std::u16string> tail = utf16_from_utf8(pattern.tail);
  if (!head || !tail || pattern.unique < 0 || pattern.unique > 8) return INVALID_HANDLE_VALUE;
  const std::wstring folder = folder_part(beside);
  const unsigned mask = pattern.unique == 8 ? 0xFFFFFFFFu : (1u << (4 * pattern.unique)) - 1;
  const unsigned seed = GetCurrentProcessId() * 2654435761u ^ GetTickCount();
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t unique[16] = L"";
    if (pattern.unique > 0) {
      std::swprintf(unique, sizeof unique / sizeof unique[0], L"%0*x", pattern.unique, (seed + 7919u * ++tried) & mask);
    }
    name = folder + wide(*head) + unique + wide(*tail);
    HANDLE h = CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE, security, CREATE_NEW,
                           attributes, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    if (pattern.unique == 0) {
      name.clear();
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
  }
  name.clear();
  return INVALID_HANDLE_VALUE;
}

// A named stream beside the file's bytes (the mark of a downloaded file,
// among others). Where streams cannot be listed (FAT, or wine, which keeps
// none) there are none to lose.
bool has_named_stream(const std::wstring& path) {
  WIN32_FIND_STREAM_DATA stream;
  HANDLE find = FindFirstStreamW(path.c_str(), FindStreamInfoStandard, &stream, 0);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool named = false;
  do {
    named = std::wstring_view(stream.cStreamName) != L"::$DATA";
  } while (!named && FindNextStreamW(find, &stream));
  FindClose(find);
  return named;
}

// What a new file would drop: encryption, compression and named streams.
// Such a page is rewritten in place, which keeps them.
bool holds_more_than_bytes(HANDLE page, const std::wstring& path) {
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(page, FileBasicInfo, &basic, sizeof basic)) return true;
  if ((basic.FileAttributes & (FILE_ATTRIBUTE_ENCRYPTED | FILE_ATTRIBUTE_COMPRESSED)) != 0) return true;
  return has_named_stream(path);
}

// Who owns a file and who may do what with it.
class Security {
 public:
  static std::optional<Security> of(HANDLE h) {
    Security s;
    if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &s.owner_,
                        nullptr, &s.dacl_, nullptr, &s.descriptor_) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    DWORD revision = 0;
    if (!GetSecurityDescriptorControl(s.descriptor_, &s.control_, &revision)) return std::nullopt;
    return s;
  }
  Security(Security&& other) noexcept
      : descriptor_(std::exchange(other.descriptor_, nullptr)),
        owner_(other.owner_),
        dacl_(other.dacl_),
        control_(other.control_) {}
  Security& operator=(Security&&) = delete;
  Security(const Security&) = delete;
  ~Security() { LocalFree(descriptor_); }

  // The owner is the user of the given text form (an empty one is nobody).
  bool owned_by(const std::wstring& sid) const {
    wchar_t* text = nullptr;
    if (owner_ == nullptr || sid.empty() || !ConvertSidToStringSidW(owner_, &text)) return false;
    const bool same = sid == text;
    LocalFree(text);
    return same;
  }

  // The owner, whether the access list is protected from inheritance, and
  // every entry of it, byte for byte: two files with the same text hold the
  // same owner and access list. Nothing where the file has no owner.
  std::optional<std::string> canonical() const {
    if (owner_ == nullptr) return std::nullopt;
    std::string text(static_cast<const char*>(owner_), GetLengthSid(owner_));
    text += (control_ & SE_DACL_PROTECTED) != 0 ? 'P' : 'I';
    if (dacl_ == nullptr) return text + 'N';
    text += 'D';
    for (DWORD i = 0; i < dacl_->AceCount; ++i) {
      void* ace = nullptr;
      if (!GetAce(dacl_, i, &ace)) return std::nullopt;
      text.append(static_cast<const char*>(ace), static_cast<const ACE_HEADER*>(ace)->AceSize);
    }
    return text;
  }
 private:
  Security() = default;
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  PSID owner_ = nullptr;
  PACL dacl_ = nullptr;
  SECURITY_DESCRIPTOR_CONTROL control_ = 0;
};

// The user this process runs as, in the text form of security descriptors.
std::wstring own_user_sid() {
  HANDLE token_handle = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token_handle)) return {};
  OwnedHandle token(token_handle);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return {};
  std::wstring sid = text;
  LocalFree(text);
  return sid;
}

}  // namespace

// The page's status is asked afresh here, through a handle that tells its
// final path too; `page` is not needed.
FileHandle WindowsPlatform::create_beside(const std::string& path, const NewFileName& pattern, NewFilePurpose purpose,
                                          const FileInfo*, std::string& made, std::string& target_path) {
  if (purpose == NewFilePurpose::recovery) {
    target_path = path;
    return create_recovery_file(path, pattern, made);
  }
  const std::optional<std::wstring> name = system_path(path);
  if (!name || name->empty()) return {};
  OwnedHandle file(open_to_inspect(*name));
  if (!file.valid()) return {};
  // What the file is like; which file it is, only where its name needs a second look.
  FILE_BASIC_INFO details;
  const FileInfo info = describe(file.get(), Look::without_identity, &details);
  if (!info.is_regular || info.read_only) return {};
  // The replacement goes beside the file itself, so that a link (to the file
  // or to a folder on its way) stays a link. Where the file system cannot
  // name the file itself, a name that is no link will do.
  std::wstring target = *name;
  if (!final_path(file.get(), *name, name->starts_with(L"\\\\?\\"), target)) {
    const DWORD own = GetFileAttributesW(name->c_str());
    if (own == INVALID_FILE_ATTRIBUTES || (own & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return {};
  }

  const DWORD kept = details.FileAttributes & KEPT_ATTRIBUTES;
  std::wstring temp;
  // Read access to its security, to be compared with the page's.
  OwnedHandle h(make_beside(target, pattern, kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL,
                              GENERIC_WRITE | READ_CONTROL, nullptr, temp, names_tried_));
  if (!h.valid()) return unopened(static_cast<int>(GetLastError()));
  // The page keeps the time it was made.
  const FILETIME created{static_cast<DWORD>(details.CreationTime.QuadPart & 0xFFFFFFFF),
                         static_cast<DWORD>(static_cast<uint64_t>(details.CreationTime.QuadPart) >> 32)};
  SetFileTime(h.get(), &created, nullptr, nullptr);
  made = narrow(temp);
  target_path = narrow(target);
  // Nothing compares which file the run made (it writes it, asks whether it
  // still has a name, renames it): the volume is not asked.
  const FileInfo opened = describe(h.get(), Look::without_identity);
  return adopt(h.release(), opened);
}

SysResult WindowsPlatform::rename_file(const std::string& from, const std::string& to) {
  const std::optional<std::wstring> source = system_path(from);
  const std::optional<std::wstring> target = system_path(to);
  if (!source || !target) return SysResult::failed(ERROR_INVALID_NAME);
  // Written through: a recovery file's final name must be on the disk
  // before the page is cut (sync_folder does nothing here). (ReplaceFile is
  // not used: it can leave a backup file of its own behind when the page is
  // held open.)
  if (MoveFileExW(source->c_str(), target->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
    return {};
  }
  const int refused = static_cast<int>(GetLastError());
  // Another program may hold the page open; NTFS renames over an open file
  // only with POSIX semantics (Windows 10 1709 and later). Elsewhere the
  // rename is refused while it holds the page, and the page is then
  // rewritten in place. Where that fails too, the first refusal tells why:
  // it is this page's, not the volume's (a volume without the rename by
  // handle still lets MoveFileExW replace a page nobody holds open).
  if (rename_by_handle(*source, *target)) return {};
  return SysResult::failed(refused);
}

FileHandle WindowsPlatform::open_leftover(const std::string& path) {
  const std::optional<std::wstring> name = system_path(path);
  if (!name || name->empty()) return {};
  // A link is opened as itself, and then refused.
  OwnedHandle h(CreateFileW(name->c_str(), GENERIC_READ | READ_CONTROL, SHARE_ALL, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) return unopened(static_cast<int>(GetLastError()));
  FILE_BASIC_INFO details;
  const FileInfo info = describe(h.get(), Look::with_identity, &details);
  if (!info.is_regular || info.links != 1 || (details.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return {};
  // Made by this user: the owner is the user the program runs as.
  const std::optional<Security> security = Security::of(h.get());
  if (!security || !security->owned_by(own_user_sid())) return {};
  return adopt(h.release());
}

SysResult WindowsPlatform::remove_own_file(const std::string& path) {
  const std::optional<std::wstring> name = system_path(path);
  if (!name || name->empty()) return SysResult::failed(ERROR_INVALID_NAME);
  const DWORD attributes = GetFileAttributesW(name->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return SysResult::failed(static_cast<int>(GetLastError()));
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return SysResult::failed(0);
  }
  return result_of(DeleteFileW(name->c_str()) != 0);
}

// Owner and access list are read as the security descriptor: `now` adds nothing.
std::optional<Keeping> WindowsPlatform::keeping_of(FileHandle& file, const std::string& path, const FileInfo*) {
  const std::optional<std::wstring> name = system_path(path);
  if (!name) return std::nullopt;
  HANDLE page = handle_of(file);
  const OwnedHandle opened(page != nullptr ? INVALID_HANDLE_VALUE
                                           : CreateFileW(name->c_str(), READ_CONTROL, SHARE_ALL, nullptr,
                                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (page == nullptr) {
    if (!opened.valid()) return std::nullopt;
    page = opened.get();
  }
  const std::optional<Security> security = Security::of(page);
  if (!security) return std::nullopt;
  std::optional<std::string> text = security->canonical();
  if (!text) return std::nullopt;
  Keeping keeping;
  keeping.security = std::move(*text);
  keeping.movable = !holds_more_than_bytes(page, *name);
  return keeping;
}

SysResult WindowsPlatform::give_keeping(FileHandle& file, const Keeping& keeping) {
  // The new file got its owner (whoever runs the program) and its access
  // list (the folder's) when it was made. Only where both are the page's own
  // may it take the page's place; a page with an owner or access list of its
  // own is rewritten in place, which keeps them whatever they are.
  HANDLE made = handle_of(file);
  if (made == nullptr) return SysResult::failed(ERROR_INVALID_HANDLE);
  if (!keeping.movable) return SysResult::failed(0);
  const std::optional<Security> security = Security::of(made);
  if (!security) return SysResult::failed(static_cast<int>(GetLastError()));
  // Not the page's own owner and access list: no system error, only a new
  // file that may not take the page's place.
  return security->canonical() == std::optional<std::string>(keeping.security) ? SysResult() : SysResult::failed(0);
}

FileHandle WindowsPlatform::create_recovery_file(const std::string& path, const NewFileName& pattern,
                                            std::string& recovery_path) {
  const std::optional<std::wstring> name = system_path(path);
  if (!name || name->empty()) return {};
  // Readable by its creator only: the new text may be meant for fewer eyes
  // than the folder's.
  SECURITY_ATTRIBUTES only_owner{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const std::wstring user = own_user_sid();
  if (!user.empty() && ConvertStringSecurityDescriptorToSecurityDescriptorW((L"D:P(A;;FA;;;" + user + L")").c_str(),
                                                                            SDDL_REVISION_1, &descriptor, nullptr)) {
    only_owner.lpSecurityDescriptor = descriptor;
  }
  std::wstring recovery;
  HANDLE h = make_beside(*name, pattern, FILE_ATTRIBUTE_HIDDEN, GENERIC_WRITE, descriptor ? &only_owner : nullptr,
                           recovery, names_tried_);
  const int reason = static_cast<int>(GetLastError());
  LocalFree(descriptor);
  if (h == INVALID_HANDLE_VALUE) return unopened(reason);
  recovery_path = narrow(recovery);
  return adopt(h);
}

}  // namespace splyce
