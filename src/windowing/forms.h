#pragma once

#include <QWidget>

#include <functional>
#include <initializer_list>
#include <utility>

// The program's windows and the rules by which they come and go:
// - loading a window builds it and runs its Load handling at once, inside the caller;
// - unloading runs its Unload handling, likewise, then hides it; it is destroyed only once the
//   running handler has returned, so a window may unload itself from its own handler;
// - making a window visible or invisible loads it first when it is not loaded (hidden);
// - loading a loaded window or unloading one that is not loaded does nothing;
// - the program ends when a handler returns and no window is loaded.
// Windows reach one another only through this registry.

// The program names its windows (windowlinks/formid.h); this layer only tells them apart.
enum class FormId : int;

class Form : public QWidget
{
    Q_OBJECT

public:
    FormId formId() const { return m_id; }

    // Geometry in twips, read back from the window after every change.
    virtual int HeightTwips() const;
    virtual void setHeightTwips(int t);
    int WidthTwips() const;
    void setLeftTwips(int t);
    void setTopTwips(int t);
    void setClientSizeTwips(int w, int h);

protected:
    Form(FormId id, QWidget *parent = nullptr);
    // Once the window is gone, what its drawing cached and the heap it freed go too.
    ~Form() override;

    virtual void Form_Load() {}
    virtual void Form_Unload() {}

    // A fixed dialog border with a close box only, and no taskbar entry.
    void setFixedDialogBorder();

    // Centred on the screen when first shown after loading.
    void setCentredOnShow(bool centred) { m_centred = centred; }

    // The close box unloads the window.
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    // Around the window and its frame; a null frame: the frame the widget knows.
    void centreOnScreen(const QMargins &frame);

    friend Form *loadForm(FormId);
    friend void unloadForm(FormId);

    FormId m_id;
    bool m_centred = false;
    bool m_placed = false;
    bool m_frameAwaited = false;
    bool m_unloading = false;
};

// Black background and white text, as the dialogs and their frames wear them.
void setWhiteOnBlack(QWidget *control);

// Writes the enabled state only when it differs, so that a status recomputed on every timer tick
// repaints nothing while it holds.
void setEnabledIfChanged(QWidget *control, bool enabled);

// Places a control in twips within its container.
void setTwipsGeometry(QWidget *control, int left, int top, int width, int height);

// Once per program, before the first window: the real message boxes, the windows' style, the
// fonts the windows name mapped to metric-compatible ones where missing, and no quitting on
// the last window closed (the program ends when no window is loaded).
void setUpWindowing();

// Gives each control its name as its object name, by which tests and assistive tools find it
// while the member that holds it stays private.
void nameControls(std::initializer_list<std::pair<QObject *, const char *>> controls);
// The control named so; null when the window holds none of that type.
template <class T>
T *namedControl(const QObject *window, const char *name)
{
    return window->findChild<T *>(QLatin1String(name));
}

// Runs `then` once, just after `window` has first been painted and shown on the screen: for
// work that the window's first appearance need not wait for.
void afterFirstPaint(QWidget *window, std::function<void()> then);

using FormFactory = std::function<Form *()>;

// Which class builds each window; set once at start-up (tests may replace one).
void setFormFactory(FormId id, FormFactory factory);

Form *loadForm(FormId id);
void unloadForm(FormId id);
Form *showForm(FormId id);
Form *hideForm(FormId id);
// Shows the window and brings it to the user whatever its state: back from minimised, above
// the others, active. Loads it first when it is not loaded.
Form *bringForm(FormId id);
Form *loadedForm(FormId id); // nullptr when not loaded
bool anyFormLoaded();

// A modal box runs a nested event loop, inside some handler whose window may be unloaded
// meanwhile (a timer of another window ticks on). Windows unloaded while a box is open are
// destroyed only after the outermost box has closed and its handler has returned.
class ModalScope
{
public:
    ModalScope();
    ~ModalScope();
    ModalScope(const ModalScope &) = delete;
    ModalScope &operator=(const ModalScope &) = delete;
};

// Typed access: each window class names its id as `static constexpr FormId Id`.
template <class T>
T *loadedWindow()
{
    return static_cast<T *>(loadedForm(T::Id));
}
template <class T>
T *loadWindow()
{
    return static_cast<T *>(loadForm(T::Id));
}
template <class T>
void unloadWindow()
{
    unloadForm(T::Id);
}
template <class T>
T *showWindow()
{
    return static_cast<T *>(showForm(T::Id));
}
template <class T>
T *bringWindow()
{
    return static_cast<T *>(bringForm(T::Id));
}
template <class T>
T *hideWindow()
{
    return static_cast<T *>(hideForm(T::Id));
}
