/*
 * Words each pending settings notice for the user and shows it in a warning box of its own, in the
 * order the notices were taken.
 */
#include "settingsnotices.h"

#include "platform/msgbox.h"
#include "settings/settingsfile.h"

namespace {

QString noticeText(const SettingsFile::Notice &notice)
{
    using Kind = SettingsFile::Notice::Kind;
    switch (notice.kind) {
    case Kind::FileUnwritable:
        // Both values go in through one arg call, so a path that itself contains %2 is not filled
        // in a second time.
        return QStringLiteral("The settings file %1 cannot be written (%2).\n\n"
                              "Settings you save now are kept only until Tavisk Remote closes.")
            .arg(notice.path, notice.reason);
    case Kind::StoreUnreadable:
        // There may be no saved password at all (a first start): say what is known.
        return QStringLiteral("The credential store cannot be reached (%1), so no saved "
                              "password can be read from it.\n\nA password typed now is "
                              "kept only until Tavisk Remote closes.")
            .arg(notice.reason);
    // Worded after the switch, so that the function returns a text on every path.
    case Kind::PasswordNotStored:
        break;
    }
    // The second value is empty unless the settings file still holds a password.
    return QStringLiteral("The password was not stored in the credential store (%1).\n\n"
                          "It is kept only until Tavisk Remote closes.%2")
        .arg(notice.reason,
             notice.clearTextKept ? QStringLiteral(" The settings file keeps the "
                                                   "password it held, as it was.")
                                  : QString());
}

} // namespace

void showSettingsNotices()
{
    // The notices are taken once, before the first box opens.
    for (const SettingsFile::Notice &notice : SettingsFile::takeNotices())
        msgbox::show(noticeText(notice), msgbox::Buttons::Ok, msgbox::Icon::Warning);
}
