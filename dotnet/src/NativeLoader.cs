using System;
using System.IO;
using System.Runtime.InteropServices;

namespace Orvel
{
    // Which orvel.dll a 64-bit .NET Framework process loads. The package's
    // build/net45/Orvel.targets lays the files out as the installer does: the
    // 32-bit orvel.dll beside the program, the x64 one in x64\. The first
    // orvel.dll a process loads answers every later DllImport("orvel"), so a
    // 64-bit process loads x64\orvel.dll by its path before any call. Nothing
    // to do for a 32-bit process, for .NET (Core), which takes the DLL of the
    // process's size from runtimes\ itself, or outside Windows.
    internal static class NativeLoader
    {
        [DllImport("kernel32", CharSet = CharSet.Unicode, SetLastError = true)]
        private static extern IntPtr LoadLibraryW(string path);

        internal static void LoadTheProcessSize()
        {
            if (Environment.OSVersion.Platform != PlatformID.Win32NT || !Environment.Is64BitProcess)
                return;
            string location = typeof(NativeLoader).Assembly.Location;
            if (string.IsNullOrEmpty(location))
                return;
            string x64 = Path.Combine(Path.GetDirectoryName(location), "x64", "orvel.dll");
            // If it does not load, DllImport searches as usual and says why.
            if (File.Exists(x64))
                LoadLibraryW(x64);
        }
    }
}
