#pragma once
// Which decoder a file needs, from its first bytes (never from its name).
#include "imaging/wic.h"

#include <QByteArray>

namespace imaging {

constexpr int kSniffBytes = 16;

ContainerFormat SniffContainerFormat(const QByteArray& head);

}  // namespace imaging
