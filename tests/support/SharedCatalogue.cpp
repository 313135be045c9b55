// One instrument catalogue for the whole run. Every processor holds the
// process-wide catalogue, which reads the installed instruments when it is
// made and ends with its last holder; the tests make processors one after
// another by the hundred, so the run holds one in between. It is made once
// the runner has chosen its home and LV2 folders, and ends before the
// framework shuts down.
#include "PluginCatalog.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
struct CatalogueForTheRun : ::testing::Environment
{
    std::optional<juce::SharedResourcePointer<qzl::PluginCatalog>> catalogue;

    void SetUp() override { catalogue.emplace(); }
    void TearDown() override { catalogue.reset(); }
};

[[maybe_unused]] auto* const catalogueForTheRun = ::testing::AddGlobalTestEnvironment(new CatalogueForTheRun);
} // namespace
