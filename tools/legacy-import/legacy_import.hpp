#pragma once
// qelt-legacy-import: decrypts a passphrase-protected age backup named in a JSON
// request {path, password} and writes its bytes, unchanged, to standard output.
#include <cstddef>

namespace trelvik::legacy_import {

inline constexpr std::size_t kMaxRequest = 100'000;
inline constexpr std::size_t kMaxBackup = 25'000'000;
inline constexpr std::size_t kMaxPassword = 4'096;
inline constexpr int kMaxWorkFactor = 20;
inline constexpr std::size_t kMaxOutput = 25'000'000;

// The program's body: reads in_fd, writes out_fd or err_fd, returns the exit status.
int run_legacy_import(int in_fd, int out_fd, int err_fd);

}  // namespace trelvik::legacy_import
