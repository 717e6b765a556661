// Where OpenCV's windows run on Qt: the program makes the Qt application itself, before the
// first window, so that each window carries greycam's name (WM_CLASS "greycam", instance and
// class) and icon (_NET_WM_ICON) when it is first mapped; OpenCV's Qt backend takes the
// application it finds. On an X display each window is also given its side-by-side size and
// place just before it is first shown: Qt's own bars are known from the window's widgets, and
// the window manager's border is asked for before the map. What a person sees first is then the
// final placement wherever the window system honours what was asked before the map.
#include "GreycamIcon.hpp"
#include "SideBySideFit.hpp"
#include "SideBySidePlan.hpp"
#include "WindowReading.hpp"
#include "WindowSetup.hpp"
#include "WindowTitles.hpp"
#include "x11/X11Desktop.hpp"

#include <opencv2/core.hpp>

#include <QApplication>
#include <QEvent>
#include <QGraphicsView>
#include <QIcon>
#include <QImage>
#include <QLayout>
#include <QPixmap>
#include <QPoint>
#include <QStatusBar>
#include <QString>
#include <QToolBar>
#include <QWidget>
#include <QWindow>

#include <array>
#include <cassert>
#include <chrono>
#include <memory>
#include <optional>

class QtWindowSetup : public QObject, public WindowSetup::Backend
{
public:
    // display: what the display check found; where Qt draws elsewhere than on X only the name
    // and icon are given. Qt is built only beside x11/ (qt/CMakeLists.txt): a window system
    // checked is X's, and its connection is the one asked here.
    QtWindowSetup(cv::Size frameSize, const CheckedDisplay& display)
        : frameSize(frameSize)
    {
        QApplication& application = greycamApplication();
        if (display.state() == CheckedDisplay::State::notOnWindowSystem)
            return;
        desktop = std::dynamic_pointer_cast<X11Desktop>(display.windowSystem());
        assert(desktop);
        area = desktop->workArea();
        if (!area.empty() && !frameSize.empty())
            application.installEventFilter(this);
    }
    ~QtWindowSetup() override
    {
        if (QCoreApplication* application = QCoreApplication::instance())
            application->removeEventFilter(this);
    }

    // Both windows are open: nothing left to do before their first map.
    void windowsOpened() override
    {
        if (QCoreApplication* application = QCoreApplication::instance())
            application->removeEventFilter(this);
        desktop.reset();
    }

    // What both windows add around the image when both were given their fit before the map:
    // the bars, and the border the window manager told then (none where it did not answer).
    std::optional<Surroundings> known() const override
    {
        if (fitted[0] && fitted[1] && fitted[0]->bars == fitted[1]->bars)
            return fitted[0];
        return std::nullopt;
    }

    bool eventFilter(QObject* object, QEvent* event) override
    {
        // A top-level widget's Show event comes before Qt maps its window.
        if (event->type() == QEvent::Show && object->isWidgetType()) {
            QWidget* window = static_cast<QWidget*>(object);
            if (window->isWindow())
                fitBeforeMap(*window);
        }
        return QObject::eventFilter(object, event);
    }

    // How long a window manager that offers to tell its border before the map is waited for.
    static constexpr std::chrono::milliseconds borderAnswerWait{150};
    // How long the border of the window shown first is waited for, where the window manager
    // offers to tell borders but did not answer: it sets the border as it maps that window, which
    // a loaded machine may delay well past the answer's wait; the wait ends as the border comes.
    static constexpr std::chrono::milliseconds otherBorderWait{1000};

protected:
    // Made once, before OpenCV's first window, and kept to the end of the process: OpenCV's
    // windows live in it.
    static QApplication& greycamApplication()
    {
        static int argc = 1;
        static char name[] = "greycam";
        static char* argv[] = {name, nullptr};
        static QApplication* application = [] {
            QApplication::setApplicationName(name);
            QApplication::setDesktopFileName(name);
            auto* made = new QApplication(argc, argv);
            QIcon icon;
            for (int size : greycamIconSizes()) {
                const cv::Mat drawn = drawGreycamIcon(size);
                // 8-bit BGRA is Qt's ARGB32 on a little-endian machine; copied out of drawn.
                icon.addPixmap(QPixmap::fromImage(QImage(drawn.data, drawn.cols, drawn.rows,
                                                         int(drawn.step), QImage::Format_ARGB32)
                                                      .copy()));
            }
            QApplication::setWindowIcon(icon);
            return made;
        }();
        return *application;
    }

    void fitBeforeMap(QWidget& window)
    {
        const QString title = window.windowTitle();
        const int index = title == windowTitles::preview     ? SideBySidePlan::preview
                          : title == windowTitles::converted ? SideBySidePlan::converted
                                                             : -1;
        const QGraphicsView* view = window.findChild<QGraphicsView*>();
        if (index < 0 || tried[index] || view == nullptr || !desktop)
            return;
        tried[index] = true;
        if (QLayout* layout = window.layout())
            layout->activate();
        // The image gets what the tool bar above it and the status bar below it leave (the
        // view itself is not grown to that room before it shows an image).
        const QToolBar* tools = window.findChild<QToolBar*>();
        const QStatusBar* status = window.findChild<QStatusBar*>();
        const bool toolsShown = tools != nullptr && tools->isVisibleTo(&window);
        const bool statusShown = status != nullptr && status->isVisibleTo(&window);
        const int top = toolsShown ? tools->geometry().bottom() + 1 : 0;
        const int bottom = statusShown ? status->y() : window.height();
        const cv::Size inside(window.width() - view->width(), window.height() - (bottom - top));
        if (inside.width < 0 || inside.height < 0 || bottom <= top)
            return;
        const X11Desktop::Window id = X11Desktop::Window(window.winId());
        windowIds[index] = id;
        // A window manager that does not answer in time: the border it put on the other window
        // is taken instead (both windows are alike), else none; the border is read once the
        // window is mapped, and the fit corrected then.
        const std::optional<Border> told = desktop->requestBorder(id, borderAnswerWait);
        const Border border = told ? *told : otherWindowsBorder(index).value_or(Border{});
        // Both windows are alike: each is fitted as if the other had its bars and border.
        const Surroundings around{inside, border};
        const SideBySideFit fit = fitSideBySide(frameSize, area, {around.size(), around.size()});
        const cv::Size client = fit.image + inside + fit.widened[index];
        window.resize(client.width, client.height);
        const cv::Point place = fit.places[index];
        // The place is asked through the window itself, even where it is already (a window
        // that never moved carries none). With the border known, the client's place; else the
        // border's top left, which lands whatever the border (docs/design.md, desktop by
        // desktop), the widget moved there first so that Qt's show asks nothing more.
        if (told) {
            const QPoint client(place.x + border.left, place.y + border.top);
            window.windowHandle()->setPosition(client);
        } else {
            window.move(place.x, place.y);
            window.windowHandle()->setFramePosition(QPoint(place.x, place.y));
        }
        fitted[index] = around;
    }

    // The border the window manager put on the other window, shown already: waited for where
    // the window manager says it tells borders (it sets one as it maps the window, late on a
    // loaded machine), else looked for once (some never set it).
    std::optional<Border> otherWindowsBorder(int index)
    {
        const X11Desktop::Window other = windowIds[1 - index];
        if (other == 0)
            return std::nullopt;
        return desktop->borderWithin(
            other, desktop->offersBorderRequest() ? otherBorderWait : std::chrono::milliseconds(0));
    }

    std::shared_ptr<X11Desktop> desktop;
    cv::Size frameSize;
    cv::Rect area;
    std::array<bool, 2> tried{};
    std::array<X11Desktop::Window, 2> windowIds{}; // 0 until the window is fitted
    std::array<std::optional<Surroundings>, 2> fitted;
};

std::unique_ptr<WindowSetup::Backend> WindowSetup::openBackend(cv::Size frameSize,
                                                               const CheckedDisplay& display)
{
    return std::make_unique<QtWindowSetup>(frameSize, display);
}
