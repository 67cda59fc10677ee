# Helpers for the layer libraries: common -> platform -> vault -> credentials -> app -> features.

# moravelle_expose(target folder): makes the headers of src/<folder> reachable as "<folder>/..." by
# `target` and by whatever links it, and by nothing else. Each layer's folder gets an include root
# of its own, so an include that points up the layers fails to compile.
function(moravelle_expose target folder)
    set(root ${PROJECT_BINARY_DIR}/layers/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
    target_include_directories(${target} PUBLIC ${root})
endfunction()

# The heavy headers that nearly every file of a layer reads, compiled once per target.
set(MORAVELLE_PCH_CORE
    <QByteArray> <QList> <QObject> <QString> <QStringList>
    <functional> <memory> <optional> <string> <vector>)
set(MORAVELLE_PCH_JSON <nlohmann/json.hpp>)
set(MORAVELLE_PCH_WIDGETS <QPainter> <QWidget>)
set(MORAVELLE_PCH_TESTS <gmock/gmock.h> <gtest/gtest.h> <QSignalSpy> <QTemporaryDir> <QTest>)
