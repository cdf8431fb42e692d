#pragma once
// A folder for tests that holds, beside one regular file "b.txt", the kinds of
// entry a walk or an open must not take for files: a FIFO "a-fifo", a socket
// "c-socket" and a link "d-geraet" to a device.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "testing/hilfen.hpp"

namespace kv::testing {

struct SonderOrdner {
  TempOrdner o;
  std::filesystem::path w = o.pfad() / "w";
  SonderOrdner() {
    std::filesystem::create_directories(w);
    std::ofstream(w / "b.txt") << "b";
    EXPECT_EQ(::mkfifo((w / "a-fifo").c_str(), 0644), 0);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", (w / "c-socket").c_str());
    EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(s);
    std::filesystem::create_symlink("/dev/null", w / "d-geraet");
  }
};

// Something other than a regular file where the walk found one (swapped in
// since): the upload ends in an error at once and the queue goes on, where
// opening a FIFO would wait for a writer out of any stop's reach.

}  // namespace kv::testing
