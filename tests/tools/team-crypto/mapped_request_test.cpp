#include "tools/team-crypto/mapped_request.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/temp_dir.hpp"

namespace tc = trelvik::team_crypto;

namespace {

// A descriptor closed with the fixture.
struct OpenFile {
    int fd;
    explicit OpenFile(const std::string& path, int flags) : fd(::open(path.c_str(), flags | O_CLOEXEC)) {}
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

// The file is cut short after it is mapped: the pages past its new end read as zeros,
// the pages before it as they were, and the request knows it was cut.
TEST(MappedRequest, AFileCutShortReadsAsZerosAndIsMarked) {
    trelvik::test::TempDir dir;
    const long page = ::sysconf(_SC_PAGESIZE);
    std::string bytes;
    for (long i = 0; i < 5 * page + 100; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
    for (const long keep : {3 * page + 17, page, 0L}) {
        SCOPED_TRACE(keep);
        trelvik::test::write_file(dir.file("request"), bytes);
        OpenFile in(dir.file("request"), O_RDONLY);
        OpenFile writer(dir.file("request"), O_WRONLY);
        ASSERT_GE(in.fd, 0);
        ASSERT_EQ(::lseek(in.fd, 10, SEEK_SET), 10);
        tc::MappedRequest mapped;
        ASSERT_TRUE(mapped.map(in.fd, bytes.size()));
        ASSERT_EQ(mapped.bytes().size(), bytes.size() - 10);
        EXPECT_FALSE(mapped.cut());
        ASSERT_EQ(::ftruncate(writer.fd, keep), 0);
        const std::string seen(mapped.bytes().begin(), mapped.bytes().end());
        EXPECT_TRUE(mapped.cut());
        // What lies in pages that are still the file's is the file's.
        const auto whole_pages = static_cast<std::size_t>(keep / page * page);
        const std::size_t kept = whole_pages > 10 ? whole_pages - 10 : 0;
        EXPECT_EQ(seen.substr(0, kept), bytes.substr(10, kept));
        EXPECT_EQ(seen.substr(seen.size() - page), std::string(static_cast<std::size_t>(page), '\0'));
    }
}

TEST(MappedRequest, OnlyNonEmptyRegularFilesWithinTheLimitAreMapped) {
    trelvik::test::TempDir dir;
    trelvik::test::write_file(dir.file("request"), "{\"operation\":\"identity\"}");
    trelvik::test::write_file(dir.file("empty"), "");
    OpenFile request(dir.file("request"), O_RDONLY), empty(dir.file("empty"), O_RDONLY);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    EXPECT_FALSE(tc::MappedRequest().map(ends[0], 1000));
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_FALSE(tc::MappedRequest().map(empty.fd, 1000));
    EXPECT_FALSE(tc::MappedRequest().map(request.fd, 10));
    tc::MappedRequest mapped;
    ASSERT_TRUE(mapped.map(request.fd, 1000));
    EXPECT_EQ(std::string(mapped.bytes().begin(), mapped.bytes().end()), "{\"operation\":\"identity\"}");
}

}  // namespace
