// The executable's Windows resources, read back from this test executable (which links the same
// resource script) through the Win32 resource and version APIs.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "os/windows/text.hpp"

namespace velmora {
namespace {

// Returns the raw bytes of one resource in the given language of the module, where nullptr means
// this executable. It gives an empty view when FindResourceExW finds nothing. The view points into
// the loaded image, so nothing is copied or freed.
std::string_view resource_bytes(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
  HRSRC found = ::FindResourceExW(module, type, name, language);
  if (found == nullptr) return {};
  HGLOBAL loaded = ::LoadResource(module, found);
  const auto* data = static_cast<const char*>(::LockResource(loaded));
  return std::string_view(data, ::SizeofResource(module, found));
}

// The resource types by number (the SDK's RT_ names follow the UNICODE setting, which is off).
const auto RT_ICON_W = MAKEINTRESOURCEW(3);
const auto RT_GROUP_ICON_W = MAKEINTRESOURCEW(14);
const auto RT_MANIFEST_W = MAKEINTRESOURCEW(24);

constexpr WORD ENGLISH_US = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
constexpr WORD NEUTRAL = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);

// Reads four bytes starting at `at` as one big-endian number, the byte order PNG uses for its
// header fields. For example, bytes 00 00 01 00 shift in one after another and give 256. The
// caller must keep at + 4 within the view.
std::uint32_t big_endian32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

#pragma pack(push, 2)
// Mirrors one entry of the icon group byte for byte. The pack(2) around it keeps the struct at 14
// bytes instead of 16. That makes six entries after the 6-byte header 90 bytes, which is the size
// checked below.
struct GroupIconEntry {  // one entry of an RT_GROUP_ICON resource
  BYTE width;            // 0 means 256
  BYTE height;
  BYTE colors;
  BYTE reserved;
  WORD planes;
  WORD bit_count;
  DWORD bytes;
  WORD id;  // the RT_ICON resource with the image
};
#pragma pack(pop)

TEST(WindowsResources, IconGroupHoldsSixPngImagesOfTheMark) {
  const std::string_view group =
      resource_bytes(nullptr, RT_GROUP_ICON_W, MAKEINTRESOURCEW(32512), ENGLISH_US);
  ASSERT_GE(group.size(), 6u);
  // The group opens with three WORDs. They are copied out with memcpy because resource bytes carry
  // no alignment promise for a WORD pointer.
  WORD header[3];
  std::memcpy(header, group.data(), sizeof header);
  EXPECT_EQ(header[0], 0);  // reserved
  EXPECT_EQ(header[1], 1);  // icons
  ASSERT_EQ(header[2], 6);
  ASSERT_EQ(group.size(), 6 + 6 * sizeof(GroupIconEntry));

  // The images are expected in this order within the group. An entry's width and height are single
  // bytes and cannot hold 256, so that size is stored as 0.
  const unsigned sizes[] = {32, 16, 24, 48, 64, 256};
  for (std::size_t i = 0; i < 6; ++i) {
    GroupIconEntry entry;
    std::memcpy(&entry, group.data() + 6 + i * sizeof entry, sizeof entry);
    const unsigned size = sizes[i];
    EXPECT_EQ(entry.width, size == 256 ? 0 : size) << size;
    EXPECT_EQ(entry.height, size == 256 ? 0 : size) << size;
    EXPECT_EQ(entry.bit_count, 32) << size;
    EXPECT_EQ(entry.planes, 1) << size;

    // Each entry names its image by RT_ICON id. The image must be exactly the entry's byte count,
    // and it must be longer than 24 bytes so that bytes 24 and 25 of the header can be read.
    const std::string_view image =
        resource_bytes(nullptr, RT_ICON_W, MAKEINTRESOURCEW(entry.id), ENGLISH_US);
    ASSERT_EQ(image.size(), entry.bytes) << size;
    ASSERT_GT(image.size(), 24u);
    EXPECT_EQ(image.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8)) << size;
    EXPECT_EQ(image.substr(12, 4), "IHDR") << size;
    // IHDR follows the 8-byte signature, its 4-byte length and its 4-byte type, so the width
    // starts at offset 16 and the height at 20.
    EXPECT_EQ(big_endian32(image, 16), size);  // width
    EXPECT_EQ(big_endian32(image, 20), size);  // height
    EXPECT_EQ(image[24], 8) << size;           // 8 bits per channel
    EXPECT_EQ(image[25], 6) << size;           // RGBA
  }
  // The group exists in English (United States) only.
  std::vector<WORD> languages;
  ::EnumResourceLanguagesW(
      nullptr, RT_GROUP_ICON_W, MAKEINTRESOURCEW(32512),
      [](HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR found) -> BOOL {
        // The callback reaches the vector through the LONG_PTR passed last. It appends each
        // language found and returns TRUE so the enumeration goes on.
        reinterpret_cast<std::vector<WORD>*>(found)->push_back(language);
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&languages));
  EXPECT_EQ(languages, std::vector<WORD>{ENGLISH_US});
}

TEST(WindowsResources, ManifestDependsOnCommonControlsSix) {
  const std::string_view manifest =
      resource_bytes(nullptr, RT_MANIFEST_W, MAKEINTRESOURCEW(1), NEUTRAL);
  ASSERT_FALSE(manifest.empty());
  const std::string text(manifest);
  EXPECT_NE(text.find("name=\"Microsoft.Windows.Common-Controls\""), std::string::npos) << text;
  EXPECT_NE(text.find("version=\"6.0.0.0\""), std::string::npos);
  EXPECT_NE(text.find("processorArchitecture=\"*\""), std::string::npos);
  EXPECT_NE(text.find("language=\"*\""), std::string::npos);
  // Only that one dependency, and nothing else (no trust or compatibility sections).
  std::size_t dependencies = 0;
  // Counts opening tags by searching again from one past each match, so every occurrence is
  // counted once.
  for (auto at = text.find("<dependency>"); at != std::string::npos;
       at = text.find("<dependency>", at + 1)) {
    ++dependencies;
  }
  EXPECT_EQ(dependencies, 1u);
  EXPECT_EQ(text.find("trustInfo"), std::string::npos);
  EXPECT_EQ(text.find("compatibility"), std::string::npos);
}

TEST(WindowsResources, VersionResource) {
  // The buffer is four times MAX_PATH so that a long module path still fits.
  wchar_t self[MAX_PATH * 4];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(self, &ignored);
  ASSERT_GT(size, 0u);
  std::vector<unsigned char> info(size);
  ASSERT_TRUE(::GetFileVersionInfoW(self, 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, (0u << 16) | 1u);
  EXPECT_EQ(fixed->dwFileVersionLS, (150u << 16) | 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, (0u << 16) | 1u);
  EXPECT_EQ(fixed->dwProductVersionLS, (150u << 16) | 0u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
  EXPECT_EQ(fixed->dwFileFlags, 0u);

  struct Translation {
    WORD language;
    WORD code_page;
  }* translation = nullptr;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
  // There is exactly one language and code page pair. Language 0 and code page 1200, written as
  // hex 0000 and 04b0, make up the string table name 000004b0 used below.
  ASSERT_EQ(length, sizeof(Translation));
  EXPECT_EQ(translation->language, 0x0000);
  EXPECT_EQ(translation->code_page, 1200);

  const std::pair<const wchar_t*, std::string> strings[] = {
      {L"CompanyName", "velmora"}, {L"FileDescription", "Velmora"}, {L"ProductName", "Velmora"},
      {L"FileVersion", "0.1.150"}, {L"ProductVersion", "0.1.150"},
  };
  for (const auto& [name, expected] : strings) {
    const std::wstring key = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
    wchar_t* value = nullptr;
    ASSERT_TRUE(
        ::VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length))
        << os::windows::to_utf8(name);
    EXPECT_EQ(os::windows::to_utf8(value), expected) << os::windows::to_utf8(name);
  }
  // One string table only.
  wchar_t* other = nullptr;
  // A lookup under another table name must fail. This shows the strings exist only under the
  // single translation checked above.
  EXPECT_FALSE(::VerQueryValueW(info.data(), L"\\StringFileInfo\\040904b0\\ProductName",
                                reinterpret_cast<void**>(&other), &length));
}

}  // namespace
}  // namespace velmora
