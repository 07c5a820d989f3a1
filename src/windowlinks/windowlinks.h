#pragma once

#include "windowlinks/formid.h"

class QString;

// What the dialog and the child windows may ask of the remote; the rest of it is its own.
class RemoteLink
{
public:
    // The remote's height when rolled up, in twips.
    static constexpr int kRolledUpHeight = 270;

    // A child window (FTP, log, skin chooser) has closed: the remote takes the top again once
    // it is connected.
    virtual void ChildClosed() = 0;
    // Rolls the remote down when rolled up and up when rolled down; a roll under way runs on.
    virtual void StartRoll() = 0;
    virtual int HeightTwips() const = 0;
    // The remote wears the skin the settings file names, from its next tick.
    virtual void ApplySkin() = 0;

protected:
    ~RemoteLink() = default;
};

// nullptr when the remote is not loaded.
RemoteLink *loadedRemote();

// What the remote may ask of the log window.
class StatusLink
{
public:
    // Asks for a dashboard page through the window's hidden browser.
    virtual void SendCommand(const QString &url) = 0;

protected:
    ~StatusLink() = default;
};

// Loads the log window when it is not loaded; nullptr when its loading unloaded it again.
StatusLink *loadStatus();
