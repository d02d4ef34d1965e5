// SPDX-License-Identifier: MIT
// POSIX access lists as Linux keeps them, for tests that give a file or a
// directory one and look at what a run left.
#pragma once

#include <sys/types.h>
#include <sys/xattr.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace vexaro::testing_support {

// An access list as the kernel stores it in system.posix_acl_access (or
// system.posix_acl_default): version 2, then (tag, rights, id) entries in
// tag order.
inline std::string aclBytes(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
  std::string bytes;
  auto put = [&bytes](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  };
  put(2, 4);
  for (const auto& [tag, permissions, id] : entries) {
    put(tag, 2);
    put(permissions, 2);
    put(id, 4);
  }
  return bytes;
}
inline constexpr std::uint32_t aclUserObject = 0x01, aclNamedUser = 0x02, aclGroupObject = 0x04, aclMask = 0x10,
                               aclOthers = 0x20;
inline constexpr std::uint32_t aclNoId = 0xffffffff;

// The list that gives the user `user` the rights `rights` beside the owner's
// read and write and the group's read.
inline std::string aclGivingUser(std::uint32_t user, std::uint32_t rights) {
  return aclBytes({{aclUserObject, 6, aclNoId},
                   {aclNamedUser, rights, user},
                   {aclGroupObject, 4, aclNoId},
                   {aclMask, 6, aclNoId},
                   {aclOthers, 0, aclNoId}});
}

// The value of an extended attribute of `path`, or "(none)".
inline std::string attributeOf(const std::string& path, const char* name) {
  std::string value(4096, '\0');
  const ssize_t size = ::getxattr(path.c_str(), name, value.data(), value.size());
  if (size < 0) return "(none)";
  value.resize(static_cast<std::size_t>(size));
  return value;
}

}  // namespace vexaro::testing_support
