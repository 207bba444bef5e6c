#include "TessaloomCore/Models/TransientPages.hpp"
#include "TessaloomCore/Models/URINormalizer.hpp"
#include "TessaloomCore/Support/URLCredentials.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;
using tessaloom::testing::ScopedEnv;

TEST(URINormalizer, canonicalKeys) {
    struct Case { const char* url; const char* key; };
    const Case cases[] = {
        // host case, "www.", default port, trailing slash, tracking parameters, plain fragment
        {"http://WWW.Example.COM:80/a/b/?z=1&utm_source=x&fbclid=abc&a=2#section", "http://example.com/a/b?a=2&z=1"},
        // a client-side route keeps its fragment and the path untouched
        {"http://WWW.Example.COM:80/a/b/?z=1&utm_source=x#/settings", "http://example.com/a/b/?z=1#/settings"},
        {"https://app.example.com/#!/inbox", "https://app.example.com/#!/inbox"},
        {"https://example.com:8443/x", "https://example.com:8443/x"},
        {"https://example.com:443/x", "https://example.com/x"},
        {"http://example.com:443/x", "http://example.com:443/x"},
        {"https://example.com/", "https://example.com"},
        {"https://example.com", "https://example.com"},
        {"https://example.com///", "https://example.com"},
        {"  https://example.com/x \n", "https://example.com/x"},
        {"HTTPS://Example.com/Path/Case", "https://example.com/Path/Case"},
        {"https://user:pw@example.com/x", "https://example.com/x"},
        // parameters: sorted by name then value; an item without "=" stays bare
        {"https://example.com/s?b=2&a=2&a=1&flag", "https://example.com/s?a=1&a=2&b=2&flag"},
        {"https://example.com/s?UTM_Medium=x&Ref=y&SI=z&keep=1", "https://example.com/s?keep=1"},
        {"https://example.com/s?", "https://example.com/s"},
        {"https://example.com/p%20q?x=%41", "https://example.com/p%20q?x=%41"},
        // a decoded address from an address bar gives the same key as its encoded form
        {"https://ko.wikipedia.org/wiki/서울", "https://ko.wikipedia.org/wiki/%EC%84%9C%EC%9A%B8"},
        {"https://ko.wikipedia.org/wiki/%EC%84%9C%EC%9A%B8", "https://ko.wikipedia.org/wiki/%EC%84%9C%EC%9A%B8"},
        // local development servers
        {"http://localhost:5173/#/settings", "local:5173/"},
        {"http://127.0.0.1:5173/?tab=2", "local:5173/"},
        {"http://app.localhost:5173/app?x=1", "local:5173/app"},
        {"http://[::1]:3000/api/", "local:3000/api/"},
        {"http://0.0.0.0/", "local:80/"},
        {"https://localhost", "local:443/"},
        // preprints
        {"https://arxiv.org/pdf/2401.00001v2", "arxiv:2401.00001"},
        {"https://arxiv.org/abs/2401.00001", "arxiv:2401.00001"},
        {"https://www.arxiv.org/pdf/2401.00001v3.pdf", "arxiv:2401.00001"},
        {"https://export.arxiv.org/abs/2401.12345/", "arxiv:2401.12345"},
        {"https://arxiv.org/list/cs.LG/recent", "https://arxiv.org/list/cs.LG/recent"},
        {"https://arxiv.org/abs/240.00001", "https://arxiv.org/abs/240.00001"},
        // DOIs
        {"https://doi.org/10.1145%2F3368089.3409741", "doi:10.1145/3368089.3409741"},
        {"https://dx.doi.org/10.1000/xyz", "doi:10.1000/xyz"},
        {"https://doi.org/", "https://doi.org"},
        {"https://doi.org/10.1%ZZ", "doi:10.1%ZZ"},  // a stray "%" is kept as typed
        // videos
        {"https://youtu.be/dQw4w9WgXcQ?t=42", "https://youtube.com/watch?v=dQw4w9WgXcQ"},
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=PL1&t=42s", "https://youtube.com/watch?v=dQw4w9WgXcQ"},
        {"https://m.youtube.com/watch?feature=share&v=dQw4w9WgXcQ", "https://youtube.com/watch?v=dQw4w9WgXcQ"},
        {"https://music.youtube.com/watch?v=abc", "https://youtube.com/watch?v=abc"},
        {"https://www.youtube.com/watch?list=PL1", "https://youtube.com/watch?list=PL1"},
        {"https://youtu.be/", "https://youtu.be"},
        // search pages keep only their search words
        {"https://www.google.com/search?q=icu+regex&sca_esv=1&ei=abc", "https://google.com/search?q=icu+regex"},
        {"https://www.google.co.kr/search?hl=ko&q=%EB%82%A0%EC%94%A8", "https://google.co.kr/search?q=%EB%82%A0%EC%94%A8"},
        {"https://www.google.com/maps?q=seoul&ref=x", "https://google.com/maps?q=seoul"},
        {"https://search.naver.com/search.naver?where=nexearch&query=abc&sm=top", "https://search.naver.com/search.naver?query=abc"},
        // not web addresses: trimmed and otherwise unchanged
        {" mailto:someone@example.com ", "mailto:someone@example.com"},
        {"ftp://example.com/file", "ftp://example.com/file"},
        {"example.com/path", "example.com/path"},
        {"https:///nohost", "https:///nohost"},
        {"http://exa mple.com/", "http://exa mple.com/"},
        {"http://example.com:99999/", "http://example.com:99999/"},
        {"https://www.www.example.com/a", "https://example.com/a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(URINormalizer::normalize(c.url), c.key) << c.url;
        EXPECT_EQ(URINormalizer::normalize(URINormalizer::normalize(c.url)), c.key) << "twice: " << c.url;
    }
}

TEST(URINormalizer, credentialsInAddressesKeepTheirNameButNotTheirValue) {
    struct Case { const char* url; const char* key; };
    const Case cases[] = {
        {"https://app.example.com/oauth/callback?code=4%2F0AX4XfWhQ8s&state=af0ifjsldkj&scope=email",
         "https://app.example.com/oauth/callback?code&scope=email&state"},
        {"https://example.com/reset?TOKEN=abc123&lang=ko", "https://example.com/reset?TOKEN&lang=ko"},
        {"https://bucket.s3.amazonaws.com/report.pdf?X-Amz-Algorithm=AWS4-HMAC-SHA256"
         "&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE%2F20240101%2Fus-east-1%2Fs3%2Faws4_request&X-Amz-Date=20240101T000000Z"
         "&X-Amz-Expires=3600&X-Amz-SignedHeaders=host&X-Amz-Signature=fe5f80f77d5fa3beca038a248ff027d0445342fe2855ddc963176630326f1024",
         "https://bucket.s3.amazonaws.com/report.pdf?X-Amz-Algorithm&X-Amz-Credential&X-Amz-Date&X-Amz-Expires"
         "&X-Amz-Signature&X-Amz-SignedHeaders"},
        {"https://storage.googleapis.com/b/o.txt?x-goog-signature=9f86d0&X-Goog-Credential=svc%40p.iam&id=7",
         "https://storage.googleapis.com/b/o.txt?X-Goog-Credential&id=7&x-goog-signature"},
        {"https://files.example.net/d?AWSAccessKeyId=AKIA1&Signature=abc%3D&Expires=1700000000",
         "https://files.example.net/d?AWSAccessKeyId&Expires=1700000000&Signature"},
        {"https://api.example.org/v1?api_key=sk-live-123&access_token=ya29.a0&id_token=eyJhbGciOi&q=x",
         "https://api.example.org/v1?access_token&api_key&id_token&q=x"},
        {"https://example.com/s?codename=falcon&tokenizer=bpe", "https://example.com/s?codename=falcon&tokenizer=bpe"},
    };
    for (const auto& c : cases) EXPECT_EQ(URINormalizer::normalize(c.url), c.key) << c.url;
}

TEST(URLCredentials, strippedAddressesKeepEverythingButTheCredentials) {
    struct Case { const char* address; const char* stripped; };
    const Case cases[] = {
        {"https://app.example.com/oauth/callback?code=4%2F0AX&state=af0&scope=email",
         "https://app.example.com/oauth/callback?code&state&scope=email"},
        {"https://bucket.s3.amazonaws.com/r.pdf?X-Amz-Signature=fe5f&X-Amz-Credential=AKIA%2F2024&x=1#p2",
         "https://bucket.s3.amazonaws.com/r.pdf?X-Amz-Signature&X-Amz-Credential&x=1#p2"},
        // sign-in answers in a fragment, plain or after a client-side route
        {"https://app.example.com/#access_token=ya29.a0&token_type=Bearer",
         "https://app.example.com/#access_token&token_type=Bearer"},
        {"https://app.example.com/#/callback?code=xyz&next=%2Fhome", "https://app.example.com/#/callback?code&next=%2Fhome"},
        // names and passwords before "@" go; the rest stays as typed
        {"https://alice:hunter2@example.com/a?b=1", "https://example.com/a?b=1"},
        {"https://ghp_abc123@github.com/o/r.git", "https://github.com/o/r.git"},
        {"https://ko.wikipedia.org/wiki/서울?q=서울&Token=x&&", "https://ko.wikipedia.org/wiki/서울?q=서울&Token&&"},
        {"https://example.com/p?codename=falcon&tokenizer=bpe#section-2",
         "https://example.com/p?codename=falcon&tokenizer=bpe#section-2"},
        {"https://example.com/mail@box?x=1", "https://example.com/mail@box?x=1"},
        // no scheme: not an address
        {"/home/u/a?token=x.txt", "/home/u/a?token=x.txt"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(URLCredentials::stripped(c.address), c.stripped) << c.address;
    EXPECT_EQ(URINormalizer::normalize("https://app.example.com/#/cb?code=xyz"), "https://app.example.com/#/cb?code");
}

TEST(URINormalizer, filePathKeys) {
    struct Case { const char* path; const char* key; };
    const Case cases[] = {
        {"/home/mina", "file:~"},
        {"/home/mina/", "file:~"},
        {"~", "file:~"},
        {"~/notes/plan.md", "file:~/notes/plan.md"},
        {"/home/mina/src/app/main.py", "file:~/src/app/main.py"},
        {"/home/mina/src/./app/../app//main.py", "file:~/src/app/main.py"},
        {"/home/minako/x.txt", "file:/home/minako/x.txt"},
        {"/etc/hosts", "file:/etc/hosts"},
        {"/tmp/../etc/./hosts/", "file:/etc/hosts"},
        {"/..", "file:/"},
        {"  /etc/hosts\n", "file:/etc/hosts"},
        {"file:///home/mina/My%20Docs/a%2Bb.txt", "file:~/My Docs/a+b.txt"},
        {"FILE:///etc/hosts", "file:/etc/hosts"},
        {"file://localhost/etc/hosts", "file:/etc/hosts"},
        {"file:///home/mina/%ED%95%9C%EA%B8%80.md", "file:~/한글.md"},
        {"file:///home/mina/100%.txt", "file:~/100%.txt"},
        // an escape of a byte that is no UTF-8 is decoded, not kept as typed
        {"file:///home/mina/a%FF.txt", "file:~/a\uFFFD.txt"},
        {"/home/mina/b\xff.txt", "file:~/b\uFFFD.txt"},
        {"~alice/notes.txt", "file:~alice/notes.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(URINormalizer::normalize(c.path, "/home/mina"), c.key) << c.path;
    // The home folder is compared in its standard form.
    EXPECT_EQ(URINormalizer::normalize("/home/mina/a.txt", "/home/mina/"), "file:~/a.txt");
    EXPECT_EQ(URINormalizer::normalize("/home/mina/a.txt", "/home/x/../mina"), "file:~/a.txt");
}

TEST(URINormalizer, fileAddressesUseTheCurrentUsersHome) {
    ScopedEnv home("HOME", "/home/mina");
    EXPECT_EQ(URINormalizer::normalize("file:///home/mina/report.pdf"), "file:~/report.pdf");
    EXPECT_EQ(URINormalizer::normalize(" file:///srv/a%20b "), "file:/srv/a b");
}

TEST(URINormalizer, openableAddresses) {
    struct Case { const char* key; std::optional<const char*> url; };
    const Case cases[] = {
        {"file:~/notes/plan.md", "file:///home/mina/notes/plan.md"},
        {"file:~", "file:///home/mina"},
        {"file:/srv/My Docs/한.md", "file:///srv/My%20Docs/%ED%95%9C.md"},
        {"file:/srv/100%#1.txt", "file:///srv/100%25%231.txt"},
        {"file:", std::nullopt},
        {"file:relative/path", std::nullopt},
        {"file:~alice/notes.txt", std::nullopt},          // another user's folder, not ours
        {"file:~/a\uFFFD.txt", std::nullopt},             // the name's own bytes are gone
        {"https://example.com/a?b=1#/c", "https://example.com/a?b=1#/c"},
        {"http://example.com:99999/", std::nullopt},
        {"arxiv:2401.00001", "https://arxiv.org/abs/2401.00001"},
        {"doi:10.1145/3368089.3409741", "https://doi.org/10.1145/3368089.3409741"},
        {"doi:10.1000/a b<c>", "https://doi.org/10.1000/a%20b%3Cc%3E"},
        {"local:5173/app", "http://localhost:5173/app"},
        {"local:80/", "http://localhost/"},
        {"local:443/x?y", "https://localhost/x?y"},
        {"local:5173", std::nullopt},
        {"local:abc/x", std::nullopt},
        {"local:/x", std::nullopt},
        {"local:-1/x", std::nullopt},
        {"code:MyApp/main.py", std::nullopt},
        {"project:MyApp", std::nullopt},
        {"chat:claude:abc", std::nullopt},
        {"recording:12", std::nullopt},
        {"mailto:a@b.c", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto url = URINormalizer::openableURL(c.key, "/home/mina");
        ASSERT_EQ(url.has_value(), c.url.has_value()) << c.key;
        if (url) {
            EXPECT_EQ(*url, *c.url) << c.key;
        }
    }
}

TEST(URINormalizer, keysRoundTripThroughTheirAddresses) {
    const char* addresses[] = {
        "https://doi.org/10.1145%2F3368089.3409741",
        "http://localhost:5173/app",
        "https://arxiv.org/pdf/2401.00001v2.pdf",
        "https://github.com/org/repo/issues/12",
    };
    for (const char* a : addresses) {
        const auto key = URINormalizer::normalize(a);
        const auto url = URINormalizer::openableURL(key, "/home/mina");
        ASSERT_TRUE(url) << a;
        EXPECT_EQ(URINormalizer::normalize(*url), key) << a;
    }
}

TEST(URINormalizer, arxivIdsOfFileNames) {
    struct Case { const char* name; std::optional<const char*> id; };
    const Case cases[] = {
        {"2401.12345v2.pdf", "2401.12345"},
        {"2401.1234.pdf", "2401.1234"},
        {"2401.12345", "2401.12345"},
        {"2401.12345.PDF", std::nullopt},
        {"paper-2401.12345.pdf", std::nullopt},
        {"2401.123456.pdf", std::nullopt},
        {"report.pdf", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto id = URINormalizer::arxivID(c.name);
        ASSERT_EQ(id.has_value(), c.id.has_value()) << c.name;
        if (id) {
            EXPECT_EQ(*id, *c.id) << c.name;
        }
    }
}

TEST(TransientPages, blankTitlesWhateverTheAddress) {
    const char* titles[] = {"New Tab", "  NEW TAB ", "", "   ", "새 탭", "Untitled", "about:blank", "Loading…", "loading...", "빈 페이지", "제목 없음"};
    for (const char* t : titles) EXPECT_TRUE(TransientPages::isTransient("https://example.com/article", t)) << t;
    EXPECT_FALSE(TransientPages::isTransient("https://example.com/article", "New Tab Page Design"));
    EXPECT_FALSE(TransientPages::isTransient(std::nullopt, "Some document"));
    EXPECT_FALSE(TransientPages::isTransient(std::nullopt, std::nullopt));
}

TEST(TransientPages, addressRules) {
    struct Case { const char* url; bool transient; };
    const Case cases[] = {
        {"not an address", false},
        {"https:///nohost", false},
        // single sign-on hosts, any path
        {"https://accounts.google.com/v3/signin/identifier", true},
        {"https://accounts.google.com/b/0/AddMailService", true},
        {"https://auth.openai.com/log-in", true},
        {"https://login.microsoftonline.com/common/oauth2", true},
        // the search engine: front and result pages only; later rules never apply there
        {"https://www.google.com/", true},
        {"https://www.google.com", true},
        {"https://www.google.com/search?q=x", true},
        {"https://www.google.co.kr/search?q=x", true},
        {"https://docs.google.com/document/d/abc/edit", false},
        {"https://mail.google.com/mail/u/0/login", false},
        {"https://www.google.com/maps?error=1", false},
        // whole-site search hosts
        {"https://search.naver.com/search.naver?query=a", true},
        {"https://search.daum.net/search?q=a", true},
        {"https://duckduckgo.com/?q=a", true},
        {"https://www.bing.com/search?q=a", true},
        {"https://www.bing.com/maps", false},
        {"https://www.youtube.com/results?search_query=a", true},
        {"https://www.youtube.com/watch?v=a", false},
        // sign-in paths and error answers on any host
        {"https://example.com/oauth/authorize", true},
        {"https://example.com/users/LOGIN", true},
        {"https://example.com/account/signin?next=/", true},
        {"https://example.com/logout", true},
        {"https://example.com/%6Cogin", true},
        {"https://example.com/callback?error=access_denied", true},
        {"https://example.com/callback?x=%65rror%3D1", true},
        // the code-hosting site's own pages
        {"https://github.com/", true},
        {"https://github.com/new", true},
        {"https://github.com/notifications", true},
        {"https://github.com/org/repo", false},
        {"https://example.com/blog/log-in-tips", false},
        {"https://example.com/article", false},
    };
    for (const auto& c : cases) EXPECT_EQ(TransientPages::isTransient(c.url, "A page"), c.transient) << c.url;
}
