#pragma once
// Which decoder a file needs, from its first bytes (never from its name).
#include "imaging/wic.h"

#include <QByteArray>

namespace imaging {

constexpr int kSniffBytes = 64;  // room for the compatible brands of an ftyp box

ContainerFormat SniffContainerFormat(const QByteArray& head);

}  // namespace imaging
