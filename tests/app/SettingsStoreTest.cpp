// The feel's store over QSettings: what it writes comes back, and a file that cannot be
// written is reported instead of being lost without a word.
#include "app/QtSettingsStore.h"
#include "core/Feel.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace padloom {
namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/padloom-settings-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    void useFolder(const std::filesystem::path& folder) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(folder.string()));
    }
    std::filesystem::path dir_;
};

TEST_F(SettingsStoreTest, WhatIsSavedComesBack) {
    useFolder(dir_);
    QtSettingsStore store;
    Feel feel;
    feel.twistGain = 2.5;
    feel.faderTravel = 0.2;
    EXPECT_TRUE(feel.save(store));
    EXPECT_EQ(Feel::load(QtSettingsStore{}), feel);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "Padloom" / "Padloom.conf"));
}

TEST_F(SettingsStoreTest, AFileThatCannotBeWrittenIsReported) {
    // A plain file where the settings folder should be: nobody, root included, can create
    // the settings file under it.
    std::ofstream(dir_ / "blocked") << "not a folder";
    useFolder(dir_ / "blocked");
    QtSettingsStore store;
    testing::internal::CaptureStderr();
    const bool saved = Feel{}.save(store);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(saved);
    EXPECT_NE(said.find(QtSettingsStore::kSaveFailurePrefix), std::string::npos) << said;
    EXPECT_NE(said.find("blocked"), std::string::npos) << said;
}

} // namespace
} // namespace padloom
