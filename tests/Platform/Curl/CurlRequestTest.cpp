#include <Telvora/Platform/Curl/CurlRequest.h>

#include <gtest/gtest.h>

namespace telvora::detail {
namespace {

/// Whether a request's headers for its host alone go on from `url` to `target`.
bool doHeadersGoOn(const std::string& url, const std::string& target)
{
    HTTPRequest request { url, "POST", { { "QVX-UUID", "1" } }, "{}" };
    request.hostOnlyHeaders = { "QVX-UUID" };
    EXPECT_EQ(redirect(request, target), std::nullopt);
    EXPECT_EQ(request.url, target);
    return !request.headers.empty();
}

std::string urlAfterRedirect(const std::string& url, const std::string& target)
{
    HTTPRequest request { url, "POST", {}, "{}" };
    EXPECT_EQ(redirect(request, target), std::nullopt);
    return request.url;
}

TEST(CurlRequestTest, HeadersGoOnWhereHostAndPortAreTheSame)
{
    EXPECT_TRUE(doHeadersGoOn("http://a.example/x", "http://a.example/y"));
    EXPECT_TRUE(doHeadersGoOn("http://a.example/", "http://A.Example:80/"));
    EXPECT_TRUE(doHeadersGoOn("https://a.example:8443/", "https://a.example:8443/y"));
    EXPECT_TRUE(doHeadersGoOn("http://a.example:8080/", "https://a.example:8080/"));
}

TEST(CurlRequestTest, HeadersGoOnWhereASiteMovesToHTTPS)
{
    EXPECT_TRUE(doHeadersGoOn("http://a.example/", "https://a.example/"));
    EXPECT_TRUE(doHeadersGoOn("http://a.example:80/", "https://a.example:443/"));
    EXPECT_FALSE(doHeadersGoOn("http://a.example:8080/", "https://a.example/"));
    EXPECT_FALSE(doHeadersGoOn("http://a.example/", "https://a.example:8443/"));
}

TEST(CurlRequestTest, HeadersDoNotGoToAnotherHostOrPort)
{
    EXPECT_FALSE(doHeadersGoOn("http://a.example/", "http://b.example/"));
    EXPECT_FALSE(doHeadersGoOn("http://a.example/", "http://www.a.example/"));
    EXPECT_FALSE(doHeadersGoOn("http://a.example/", "http://a.example.b.example/"));
    EXPECT_FALSE(doHeadersGoOn("http://a.example/", "http://a.example:81/"));
    EXPECT_FALSE(doHeadersGoOn("http://a.example/", "https://b.example/"));
}

TEST(CurlRequestTest, HeadersThatStayedDoNotComeBack)
{
    HTTPRequest request { "http://a.example/", "POST", { { "QVX-UUID", "1" } }, "{}" };
    request.hostOnlyHeaders = { "QVX-UUID" };

    redirect(request, "http://b.example/");
    redirect(request, "http://a.example/");

    EXPECT_TRUE(request.headers.empty());
}

TEST(CurlRequestTest, SecureRequestMustNotBeRedirectedToAPlainOne)
{
    HTTPRequest request { "https://a.example/", "POST", {}, "{}" };

    EXPECT_EQ(redirect(request, "http://a.example/"), "Redirect from https to http");
}

TEST(CurlRequestTest, RedirectToAnotherSchemeMustNotBeFollowed)
{
    HTTPRequest request { "http://a.example/", "POST", {}, "{}" };

    for (const char* target : { "ftp://a.example/", "file:///etc/passwd", "", "//" })
        EXPECT_NE(redirect(request, target), std::nullopt) << target;
}

TEST(CurlRequestTest, UserAndPasswordOfAnAddressStayWithItsHost)
{
    EXPECT_EQ(urlAfterRedirect("http://u:p%3a@a.example/", "http://a.example/y"),
        "http://u:p%3a@a.example/y");
    EXPECT_EQ(
        urlAfterRedirect("http://u:p@a.example/", "http://v@a.example/"), "http://v@a.example/");
    EXPECT_EQ(urlAfterRedirect("http://u:p@a.example/", "http://b.example/"), "http://b.example/");
}

} // namespace
} // namespace telvora::detail
