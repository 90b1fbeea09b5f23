// Every test opens the process-wide settings store afresh from its own data folder: the store is closed
// (without saving) when each test starts and ends, so no test sees what another one stored.
#include <gtest/gtest.h>

#include "engine/store/key_value_store.h"

namespace {

class StorePerTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { engine::KeyValueStore::CloseShared(); }
    void OnTestEnd(const ::testing::TestInfo&) override { engine::KeyValueStore::CloseShared(); }
};

const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new StorePerTest);
    return true;
}();

}  // namespace
