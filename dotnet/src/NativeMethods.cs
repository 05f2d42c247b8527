using System.Runtime.InteropServices;

namespace Orvel
{
    // The nineteen exports of orvel.dll as include/orvel.h declares them:
    // int32_t is int, uint32_t (relay, group, base) is uint, all stdcall.
    // "orvel" is orvel.dll on Windows (the runtime adds .dll) and liborvel.so
    // under mono elsewhere. Only Board calls them, after checking every argument.
    internal static class NativeMethods
    {
        internal const string Library = "orvel";
        private const CallingConvention Call = CallingConvention.StdCall;

        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)] internal static extern void BoardReset(int board);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)] internal static extern int CounterGet(int board, int counter);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)] internal static extern void CounterReset(int board, int counter);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)] internal static extern void CountersModeSet(int board, int mode);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)] internal static extern void DacOutputSet(int board, int output, int value);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)] internal static extern void DacsEnableSet(int board, int enable);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)] internal static extern int Digitize(int board);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)] internal static extern void DigitizerChanSet(int board, int channel);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)] internal static extern int FaultFlagsGet(int board);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)] internal static extern int RelayChanGet(int board, uint relay);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)] internal static extern int RelayChanOutputGet(int board, uint relay);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)] internal static extern void RelayChanSet(int board, uint relay, int on);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)] internal static extern int RelayGroupGet(int board, uint group);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)] internal static extern int RelayGroupOutputGet(int board, uint group);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)] internal static extern void RelayGroupSet(int board, uint group, int value);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)] internal static extern void SetBaseAdrs(int board, uint baseAdrs);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)] internal static extern int StatusGet(int board);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)] internal static extern void WatchdogEnableSet(int board, int enable);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)] internal static extern void WatchdogRefresh(int board);
    }
}
