#include <Telvora/Base/AddressText.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace telvora {
namespace {

TEST(AddressTextTest, EveryFormOfAddressIsAccepted)
{
    for (const char* text : { "http://127.0.0.1:9100/e2e", "https://a.b/c?d=e#f", "HTTP://A",
             "http://user:word@a.b/", "http://a:/", "http://a:65535", "http://", "http:/a",
             "http:///a", "mailto:x@y", "foo", "/path", "?query", "foo://bar", "localhost:80",
             "file:///etc/passwd", "file:/etc", "file://localhost/etc" })
        EXPECT_TRUE(detail::isAddressText(text)) << text;
}

TEST(AddressTextTest, EmptyTextIsNoAddress)
{
    EXPECT_FALSE(detail::isAddressText(""));
}

TEST(AddressTextTest, AddressHasNoSpacesAndNoControlCharacters)
{
    for (const char* text :
        { "not a url", "http://a b/", " http://a", "http://a/\n", "http://a/\t", "http://a/\x7f" })
        EXPECT_FALSE(detail::isAddressText(text)) << text;
    EXPECT_FALSE(detail::isAddressText(std::string_view("http://a/\0b", 11)));
}

TEST(AddressTextTest, BytesBeyondASCIINeedNoEscape)
{
    EXPECT_TRUE(detail::isAddressText("http://m\xc3\xbcnchen/\xc3\xbc"));
}

TEST(AddressTextTest, PortIsAtMost65535)
{
    for (const char* text :
        { "http://a:65536/", "http://a:99999/", "http://a:8o/", "http://a:-1/", "a:", "a:b" })
        EXPECT_FALSE(detail::isAddressText(text)) << text;
}

TEST(AddressTextTest, SchemeIsFollowedByAtMostThreeSlashes)
{
    EXPECT_FALSE(detail::isAddressText("http:////a"));
}

TEST(AddressTextTest, FileAddressNamesThisMachine)
{
    EXPECT_FALSE(detail::isAddressText("file://elsewhere/etc"));
}

TEST(AddressTextTest, HostIsNotEmptyAndHasNoDelimiters)
{
    for (const char* text : { "http://a@b@c/", "http://a\\b/", "http://a%20b/", "http://a%00b/",
             "http://a]b/", "http://a(b/", "http://@/", "http://user@:80/" })
        EXPECT_FALSE(detail::isAddressText(text)) << text;
}

TEST(AddressTextTest, BracketsHoldAnIPv6Address)
{
    for (const char* text :
        { "http://[::1]/", "http://[::]", "http://[1:2:3:4:5:6:7:8]:80/", "http://[1::8]",
            "http://[ffff::1.2.3.4]", "http://[fe80::1%25eth0]/", "http://[fe80::1%eth0]/" })
        EXPECT_TRUE(detail::isAddressText(text)) << text;
    for (const char* text : { "http://[::1", "http://[]", "http://[1]",
             "http://[1:2:3:4:5:6:7:8:9]", "http://[1::2::3]", "http://[:1::2]", "http://[1:]",
             "http://[12345::]", "http://[g::]", "http://[::1.2.3]", "http://[::1.2.3.256]",
             "http://[::01.2.3.4]", "http://[1:2:3:4:5:6:7:1.2.3.4]", "http://[::1]a",
             "http://[::1%]", "http://[::1%25aninterfacetoolong]" })
        EXPECT_FALSE(detail::isAddressText(text)) << text;
}

TEST(AddressTextTest, UserInfoIsReplacedForPeople)
{
    const std::pair<const char*, const char*> addresses[] {
        { "http://user:secret@a.b/c?d=e", "http://…@a.b/c?d=e" },
        { "HTTPS://token@a.b:8443", "HTTPS://…@a.b:8443" },
        { "http://:secret@[::1]:80?q", "http://…@[::1]:80?q" },
        { "http:/user:secret@a/x@y", "http:/…@a/x@y" },
        { "http:///user:secret@a#x@y", "http:///…@a#x@y" },
        { "user:secret@a.b/c", "…@a.b/c" },
        { "//user:secret@a.b/c", "//…@a.b/c" },
    };
    for (const auto& [address, masked] : addresses) {
        EXPECT_TRUE(detail::isAddressText(address)) << address;
        EXPECT_EQ(detail::withoutUserInfo(address), masked);
    }
}

TEST(AddressTextTest, AnAddressWithoutUserInfoIsUnchanged)
{
    for (const char* text : { "", "http://127.0.0.1:9100/e2e", "https://a.b/x@y", "http://a?x@y",
             "http://a#x@y", "/path/x@y", "/x@y", "?x@y", "file:///home/x@y", "not a url" })
        EXPECT_EQ(detail::withoutUserInfo(text), text);
}

TEST(AddressTextTest, InABadAddressEverythingBeforeTheLastAtIsTakenForAUser)
{
    EXPECT_EQ(detail::withoutUserInfo("http://user:se/cret@a.b/"), "http://…@a.b/");
    EXPECT_EQ(detail::withoutUserInfo("http://user:p@ss@a.b/"), "http://…@a.b/");
    EXPECT_EQ(detail::withoutUserInfo("http://user:se cret@a.b/"), "http://…@a.b/");
    EXPECT_EQ(detail::badAddressText("http://user:secret@a b/"),
        "The address of a channel cannot be parsed: `http://…@a b/`");
}

} // namespace
} // namespace telvora
