#pragma once

#include "support/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

class ListServerRequest;

// Named fixed targets in server order: two parallel lists.
struct FixedTargets
{
    QStringList names;
    QStringList urls;
    bool builtIn = false;  // the server's list could not be used

    bool operator==(const FixedTargets&) const = default;
};

// What the user can measure: the fixed targets of the list server (five built-in ones
// when it cannot be used) and the personal URLs of "URL.DAT". Plain data: the window
// builds the targets menu, the URL box's drop-down list and the personal-URL submenu
// from it and shows the messages it returns.
class TargetList
{
public:
    // `urlFile`: "URL.DAT"; `testFileHost`: base of the built-in targets ("http://host").
    TargetList(QString urlFile, QString testFileHost);

    // The five built-in targets on `testFileHost`.
    static FixedTargets builtInTargets(const QString& testFileHost);
    // A "/kstdat/url.php" body: Base64 of UTF-8 "name,URL" lines. nullopt when the body
    // cannot be used (bad Base64 or UTF-8, nothing but blanks); a usable body may still
    // give no targets at all (no line with a comma).
    static std::optional<FixedTargets> parseServerList(const QByteArray& body);
    // One fetch; every failure gives the built-in targets.
    static FixedTargets fetch(const ListServerRequest& request, const QString& testFileHost);

    // The menu list, fetched once at start-up.
    void fetchMenuList(const ListServerRequest& request) { m_menu = fetch(request, m_testFileHost); }
    void setMenuList(FixedTargets targets) { m_menu = std::move(targets); }
    const FixedTargets& menuList() const { return m_menu; }

    // The check copy, fetched again (off the main thread) before every run of a fixed target.
    void setCheckCopy(FixedTargets targets) { m_check = std::move(targets); }
    const FixedTargets& checkCopy() const { return m_check; }
    // The fixed target typed or chosen in the URL box is still offered by the server.
    bool checkCopyContains(const QString& urlBoxText) const;

    // URL box text -> the URL a run measures: the URL of the first fixed target with that
    // name (trimmed, case-sensitive), else the trimmed text.
    QString resolveUrl(const QString& urlBoxText) const { return resolveIn(m_menu, urlBoxText); }
    static QString resolveIn(const FixedTargets& targets, const QString& urlBoxText);

    // Personal URLs: the URL box's drop-down list. False when "URL.DAT" exists but cannot
    // be read; a missing file leaves the list as it is.
    [[nodiscard]] Status loadPersonalUrls();
    const QStringList& personalUrls() const { return m_personal; }
    // The personal-URL submenu: the lines of "URL.DAT" in file order; nullopt when the
    // file does not exist (the submenu stays as it is).
    std::optional<QStringList> personalUrlMenu() const;
    // The URL box text for a personal-URL command: its caption without any '&'.
    static QString personalUrlCommandText(const QString& caption);

    enum class Outcome {
        Done,           // "URL.DAT" rewritten; rebuild the submenu from personalUrlMenu()
        Empty,          // kMessageEmpty
        FixedTarget,    // kMessageFixedTarget
        AlreadyThere,   // kMessageAlreadyRegistered
        SaveFailed,     // "URL.DAT" could not be written; `error` says why
    };
    struct PersonalUrlResult
    {
        Outcome outcome = Outcome::Done;
        QString message;  // warning text to show (caption "警告"), empty for Done
        Error error;      // for SaveFailed: the file and the cause
    };

    // Register: the text as typed is appended. Delete: the first entry equal after
    // trimming goes; "URL.DAT" is rewritten even when nothing matched.
    [[nodiscard]] PersonalUrlResult registerPersonalUrl(const QString& urlBoxText);
    [[nodiscard]] PersonalUrlResult deletePersonalUrl(const QString& urlBoxText);

    static constexpr QStringView kMessageEmpty = u"測定URLに何も入力されていません。";
    static constexpr QStringView kMessageFixedTarget = u"固定の測定先は登録出来ません。";
    static constexpr QStringView kMessageAlreadyRegistered = u"既に登録されています。";
    static constexpr QStringView kWarningCaption = u"警告";

private:
    [[nodiscard]] Status savePersonalUrls() const;

    QString m_urlFile;
    QString m_testFileHost;
    FixedTargets m_menu;
    FixedTargets m_check;
    QStringList m_personal;
};
