/*
 * Fills a PostingSetup from the start-up result and the SERVER settings. The posting flow and the
 * list refresher share the list host and the CA file. Data-folder and version-folder paths are
 * copied across, and the program line is built from the executable's name.
 */
#include "app/PostingSetup.h"

#include "posting/BoardPost.h"

#include <QCoreApplication>
#include <QFileInfo>

PostingSetup postingSetupFor(const Startup::Result& startup, const ServerSettings& servers)
{
    const AppPaths& paths = startup.paths;
    PostingSetup setup;
    setup.flow.boardHost = servers.boardHost;
    setup.flow.listHost = servers.listHost;
    setup.flow.caFile = servers.caFile;
    setup.flow.settingsFile = paths.settingsFile;
    setup.flow.lockFile = paths.lockFile;
    setup.flow.pcFile = paths.pcFile;
    setup.flow.postFile = paths.postFile;
    setup.flow.headFile = paths.headFile;
    setup.flow.productVersion = startup.productVersion;
    setup.lists.listHost = servers.listHost;
    setup.lists.caFile = servers.caFile;
    setup.lists.lineKind = {paths.lineKindFile, paths.defaultLineKindFile};
    setup.lists.lineSupplier = {paths.lineSupplierFile, paths.defaultLineSupplierFile};
    setup.lists.provider = {paths.providerFile, paths.defaultProviderFile};
    // Executables are lower case on Linux; the board has always shown the program under its own name.
    QString executable = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    // Guards index 0 when the name is empty; only the first character is raised, so "kestrin"
    // becomes "Kestrin" and the rest stays as it is.
    if (!executable.isEmpty())
        executable[0] = executable[0].toUpper();
    setup.programLine = BoardPost::programLine(executable, startup.portableSuffix, startup.productVersion);
    return setup;
}
