// Resource identifiers of the HotSync action dialog (shared by the resource
// script and the dialog procedure; plain #defines so windres reads them too).
#pragma once

#define kDialogAction 102
#define kIconConduit 128
#define kBitmapSynchronize 129
#define kBitmapDoNothing 131
#define kPictureDoNothing 1003
#define kPictureSynchronize 1002
#define kGroupAction 403
