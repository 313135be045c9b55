// The studio logo's resource accessors, which the MIDI-effect bundle exports.
#include "QzLogoData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>

TEST(LogoResource, NamedResourceByTheNameHash)
{
    struct Case
    {
        const char* name;
        bool found;
    };
    // Why the second name collides: in a hash that multiplies by 31 for each character, "st" gives
    // 115 * 31 + 116 = 3681 and "tU" gives 116 * 31 + 85 = 3681, and the rest of the two names is
    // the same.
    const Case cases[] = {
        { "studio_logo_png", true },
        // The lookup goes by a hash of the name: a name with the same hash finds it too.
        { "tUudio_logo_png", true },
        { "studio_logo.png", false }, // the file name, not the resource name
        { "studio_logo_pn", false },
        { "", false },
        { nullptr, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        // Neither outcome expects -1, so a lookup that leaves size untouched fails; a miss has to
        // set it to 0.
        int size = -1;
        const char* data = QzLogoData::getNamedResource(c.name, size);
        EXPECT_EQ(data != nullptr, c.found);
        EXPECT_EQ(size, c.found ? 29823 : 0);
        if (c.found)
            EXPECT_EQ(std::memcmp(data, "\x89PNG\r\n\x1a\n", 8), 0);
    }
}

TEST(LogoResource, OriginalFilename)
{
    EXPECT_STREQ(QzLogoData::getNamedResourceOriginalFilename("studio_logo_png"), "studio_logo.png");
    EXPECT_EQ(QzLogoData::getNamedResourceOriginalFilename("studio_logo.png"), nullptr);
    // The file name lookup compares the names themselves, so the colliding name that
    // getNamedResource accepts gets null here.
    EXPECT_EQ(QzLogoData::getNamedResourceOriginalFilename("tUudio_logo_png"), nullptr);
    EXPECT_EQ(QzLogoData::namedResourceListSize, 1);
    EXPECT_STREQ(QzLogoData::namedResourceList[0], "studio_logo_png");
    EXPECT_STREQ(QzLogoData::originalFilenames[0], "studio_logo.png");
}

#ifdef QZV_FX_LV2_BINARY
TEST(LogoResource, ExportedByTheBundle)
{
    // RTLD_LOCAL keeps the bundle's symbols apart from the copy of QzLogoData this test calls
    // directly.
    void* bundle = dlopen(QZV_FX_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(bundle, nullptr) << dlerror();
    using Named = const char* (*) (const char*, int&);
    using Original = const char* (*) (const char*);
    // dlsym needs the mangled C++ names and checks no types, so a change of signature must be made
    // both here and in the aliases above.
    auto named = (Named) dlsym(bundle, "_ZN10QzLogoData16getNamedResourceEPKcRi");
    auto original = (Original) dlsym(bundle, "_ZN10QzLogoData32getNamedResourceOriginalFilenameEPKc");
    ASSERT_NE(named, nullptr);
    ASSERT_NE(original, nullptr);
    int size = 0;
    EXPECT_NE(named("studio_logo_png", size), nullptr);
    EXPECT_EQ(size, 29823);
    EXPECT_STREQ(original("studio_logo_png"), "studio_logo.png");
    // The strings and data returned lie inside the bundle, so they are used before it is closed.
    dlclose(bundle);
}
#endif
