// The one function of the Device Kit that a test build replaces at link time: it stands alone in
// this file so that the replacement takes the place of the whole object.

#include "SerialPortPrivate.h"

namespace BPrivate {

size_t
SerialWriteAllowance(size_t size)
{
	return size;
}

} // namespace BPrivate
