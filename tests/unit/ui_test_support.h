// Test fixture for the user interface: a fresh simulated machine and engine with the
// program's own image loaded as start-up leaves it (catalogue texts and the main dialog
// template at hand, SfxConfig filled in), and a runner for the main dialog.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/host/host_machine.h"
#include "startup/catalog.h"
#include "startup/sfx_main.h"
#include "test_image.h"
#include "test_zip.h"
#include "ui/ui.h"

// One small stored member: what the user-interface tests unzip unless they say otherwise.
inline std::string SmallZip() {
    return testzip::Builder().Stored("a.txt", "alpha").Build();
}

// host::Reset frees every heap block, the catalogue among them, so a test that wants a fresh
// machine calls this again rather than host::Reset alone.
inline void StartUiTest(const std::string& zip = SmallZip(),
                        const testimage::Options& options = testimage::Options()) {
    host::Reset();
    testimage::Install(testimage::Build(zip, options));
    ASSERT_TRUE(testimage::LoadInstalledImage()) << "the test image did not load";
}

// Runs the main dialog from the catalogue's template as start-up does (a 1,024-byte copy,
// no owner, MainDlgProc), with script as the idle handler. Returns the dialog's result.
inline intptr_t RunMainDialog(std::function<bool(Window dialog)> script) {
    host::SetIdleHandler(std::move(script));
    std::string block(CatalogText(MSG_MAIN_TEMPLATE), MAIN_TEMPLATE_COPY);
    return OsDialogBoxIndirectParam(Instance, block.data(), nullptr, MainDlgProc, 0);
}
