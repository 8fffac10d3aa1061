// libjpeg-turbo's Windows jconfig.h leaves out its boolean typedef once the Windows headers
// have one; JUCE includes jpeglib.h inside a namespace and looks for boolean there.
#ifdef __RPCNDR_H__
typedef unsigned char boolean;
#endif
#include_next <jpeglib.h>
