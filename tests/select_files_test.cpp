// selectFiles against the scripted dialog of the test module: what it asks
// of the dialog, and what it leaves in the file list.
#include "host/module.h"
#include "loaded_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using quarnel::testing::LoadedModule;

// "Quarnel64Scripted.so" or ".dll": the module with the scripted dialog.
std::string scriptedModuleName()
{
    std::string name = quarnel::host::moduleFileName();
    return name.insert(name.find('.'), "Scripted");
}

class SelectFiles : public ::testing::Test {
  protected:
    LoadedModule module{scriptedModuleName()};

    // The next dialog ends with `outcome` ("confirmed", "cancelled" or
    // "failed") and hands back these paths.
    void script(const std::string& outcome, const std::string& pathLines)
    {
        module.call("scriptDialog", outcome + "\n" + pathLines);
    }

    // The dialogs opened since the last script, one to a line with its filter list.
    std::string dialogLog()
    {
        std::vector<char> buffer(4096, '\0');
        module.call("dialogLog", "", 0.0, buffer.data());
        return buffer.data();
    }

    float select(const std::string& filterList)
    {
        std::vector<char> buffer(filterList.begin(), filterList.end());
        buffer.push_back('\0');
        return module.call("selectFiles", "", 0.0, buffer.data());
    }

    // The file list as getFile reads it back, up to the first index it refuses.
    std::vector<std::string> fileList()
    {
        std::vector<std::string> entries;
        for (;;) {
            std::vector<char> buffer(4096, '\0');
            if (module.call("getFile", "", static_cast<double>(entries.size()), buffer.data()) !=
                0.0f)
                return entries;
            entries.push_back(buffer.data());
        }
    }
};

TEST_F(SelectFiles, ConfirmedFilesReplaceTheListInTheDialogsOrder)
{
    script("confirmed", "/old/one.obj\n/old/two.obj");
    ASSERT_EQ(select("obj"), 2.0f);

    script("confirmed", "/m/c.obj\n/m/a.obj\n/m/b.png");
    EXPECT_EQ(select("obj,mtl;png"), 3.0f);
    EXPECT_EQ(fileList(), (std::vector<std::string>{"/m/c.obj", "/m/a.obj", "/m/b.png"}));
    EXPECT_EQ(dialogLog(), "open obj,mtl;png\n");
}

TEST_F(SelectFiles, CancelOrFailureEmptiesTheListAndStoresNothing)
{
    for (const char* outcome : {"cancelled", "failed"}) {
        script("confirmed", "/old/one.obj");
        ASSERT_EQ(select("obj"), 1.0f);

        script(outcome, "/never/returned.obj");
        EXPECT_EQ(select("obj"), 0.0f) << "outcome " << outcome;
        EXPECT_EQ(fileList(), std::vector<std::string>{}) << "outcome " << outcome;
        EXPECT_EQ(dialogLog(), "open obj\n") << "outcome " << outcome;
    }
}

TEST_F(SelectFiles, ConfirmedEmptySelectionEmptiesTheList)
{
    script("confirmed", "/old/one.obj");
    ASSERT_EQ(select(""), 1.0f);

    script("confirmed", "");
    EXPECT_EQ(select(""), 0.0f);
    EXPECT_EQ(fileList(), std::vector<std::string>{});
    EXPECT_EQ(dialogLog(), "open \n");
}

TEST_F(SelectFiles, PathOutsideAsciiIsStoredAsItsUtf8Bytes)
{
    const std::string path = "/tmp/caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac.obj";
    script("confirmed", path);
    EXPECT_EQ(select("obj"), 1.0f);
    EXPECT_EQ(fileList(), std::vector<std::string>{path});
}

TEST_F(SelectFiles, ReadsOnlyTheFilterListAndWritesNoCallerMemory)
{
    auto selectFiles = module.entry("selectFiles");
    ASSERT_NE(selectFiles, nullptr);

    // The filter list ends at its NUL; the bytes behind it are neither read
    // as filter nor written.
    char buffer[] = " obj, mtl;;*.png\0behind";
    const std::vector<char> before(buffer, buffer + sizeof buffer);
    script("confirmed", "/a.obj");
    EXPECT_EQ(selectFiles(nullptr, std::nan(""), buffer), 1.0f);
    EXPECT_EQ(std::vector<char>(buffer, buffer + sizeof buffer), before);
    EXPECT_EQ(dialogLog(), "open  obj, mtl;;*.png\n");

    // No buffer at all is taken as an empty filter list.
    script("confirmed", "/b.obj");
    EXPECT_EQ(selectFiles(nullptr, -1e300, nullptr), 1.0f);
    EXPECT_EQ(dialogLog(), "open \n");
    EXPECT_EQ(fileList(), std::vector<std::string>{"/b.obj"});
}

TEST(SelectFilesModule, TheRealModuleExportsSelectFilesButNoTestHooks)
{
    LoadedModule real;
    std::string error;
    void* handle = quarnel::host::openModule(real.path(), error);
    ASSERT_NE(handle, nullptr) << error;
    EXPECT_NE(quarnel::host::findEntryPoint(handle, "selectFiles"), nullptr);
    EXPECT_EQ(quarnel::host::findEntryPoint(handle, "scriptDialog"), nullptr);
    EXPECT_EQ(quarnel::host::findEntryPoint(handle, "dialogLog"), nullptr);
    quarnel::host::closeModule(handle);
}

} // namespace
