// The editor's popup menus on a real display (the runner is started under Xvfb
// for these; without a display they are skipped): each menu and each of its
// submenus is drawn in the editor's look, its background and its highlighted
// row in the window's palette, not the framework's stock colours.
#include "MessagePump.h"
#include "PluginCatalog.h"
#include "VeskEditor.h"
#include "VeskProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace
{
bool near(juce::Colour a, juce::Colour b)
{
    return std::abs(a.getRed() - b.getRed()) <= 2 && std::abs(a.getGreen() - b.getGreen()) <= 2
        && std::abs(a.getBlue() - b.getBlue()) <= 2;
}

// The framework's menu windows on the desktop.
std::vector<juce::Component*> menuWindows()
{
    std::vector<juce::Component*> menus;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent(i); c != nullptr && c->getName() == "menu" && c->isVisible())
            menus.push_back(c);
    return menus;
}

bool waitForMenus(size_t count)
{
    for (int i = 0; i < 100 && menuWindows().size() < count; ++i)
        qzvtest::pumpFor(20);
    return menuWindows().size() >= count;
}

void movePointerTo(juce::Point<int> p)
{
    juce::ChildProcess xdotool;
    if (xdotool.start(juce::StringArray { "xdotool", "mousemove", juce::String(p.x), juce::String(p.y) }, 0))
        xdotool.waitForProcessToFinish(10000);
}

struct Drawn
{
    juce::Colour background;
    int highlightedRows = 0; // rows of the left margin in the highlight colour
};

Drawn drawnMenu(juce::Component& menu, juce::Colour highlight)
{
    const auto image = menu.createComponentSnapshot(menu.getLocalBounds(), true, 1.0f);
    Drawn d;
    d.background = image.getPixelAt(1, 1); // inside the 1 px outline, above the first row
    for (int y = 0; y < image.getHeight(); ++y)
        d.highlightedRows += near(image.getPixelAt(4, y), highlight);
    return d;
}

struct MenuLook : ::testing::Test
{
    QzVeskProcessor processor;
    std::unique_ptr<QzVeskEditor> editor;

    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
        editor = std::make_unique<QzVeskEditor>(processor);
        editor->setTopLeftPosition(0, 0);
        editor->addToDesktop(0);
        editor->setVisible(true);
        // The keys choose the rows: keep the pointer off every menu.
        movePointerTo({ 1270, 1010 });
        qzvtest::pumpFor(100);
    }
    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        qzvtest::pumpFor(100);
        editor.reset();
    }
};
} // namespace

TEST_F(MenuLook, EveryMenuAndSubmenuWearsTheEditorsLook)
{
    // One instrument of a maker, so that the instrument menu has a submenu.
    juce::PluginDescription pianola;
    pianola.name = "Pianola";
    pianola.manufacturerName = "Acme";
    pianola.pluginFormatName = "LV2";
    pianola.fileOrIdentifier = "urn:qzv-test:pianola";
    pianola.isInstrument = true;
    processor.catalogue->list.addType(pianola);

    const auto background = qzvc::panel;
    const auto highlight = qzvc::panel.overlaidWith(qzvc::accent.withAlpha((juce::uint8) 0xD9));
    struct Case
    {
        const char* name;
        std::function<void()> open;
        std::vector<int> keysToSubmenu; // from the top-level menu to its submenu, opened
    };
    const Case cases[] = {
        { "preset menu and \"Di fabbrica\"",
          [&] { editor->showPresetMenu(); },
          { juce::KeyPress::downKey, juce::KeyPress::rightKey } },
        { "instrument menu and its maker",
          [&] { editor->showInstrumentMenu(); },
          { juce::KeyPress::downKey, juce::KeyPress::downKey, juce::KeyPress::rightKey } },
        { "click menu and its volumes",
          [&] { editor->showClickMenu(); },
          { juce::KeyPress::upKey, juce::KeyPress::rightKey } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.open();
        ASSERT_TRUE(waitForMenus(1));
        auto* menu = menuWindows().front();
        EXPECT_EQ(&menu->getLookAndFeel(), &editor->look);
        EXPECT_TRUE(near(drawnMenu(*menu, highlight).background, background))
            << drawnMenu(*menu, highlight).background.toString();

        for (int key : c.keysToSubmenu)
            menu->keyPressed(juce::KeyPress(key));
        // The row that leads to the submenu is lit in the accent.
        EXPECT_GT(drawnMenu(*menu, highlight).highlightedRows, 8);
        ASSERT_TRUE(waitForMenus(2));
        juce::Component* submenu = nullptr;
        for (auto* w : menuWindows())
            if (w != menu)
                submenu = w;
        ASSERT_NE(submenu, nullptr);
        EXPECT_EQ(&submenu->getLookAndFeel(), &editor->look);
        const auto drawn = drawnMenu(*submenu, highlight);
        EXPECT_TRUE(near(drawn.background, background)) << drawn.background.toString();
        EXPECT_GT(drawn.highlightedRows, 8); // its first row, chosen on opening

        juce::PopupMenu::dismissAllActiveMenus();
        for (int i = 0; i < 50 && ! menuWindows().empty(); ++i)
            qzvtest::pumpFor(20);
    }
    processor.catalogue->list.removeType(pianola);
}
