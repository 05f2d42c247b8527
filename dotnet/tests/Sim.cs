using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;

namespace Orvel.Tests
{
    // The simulated driver's controls and transcript (simdriver/sim_control.h),
    // from the same liborvel_simdriver.so that the host liborvel.so uses.
    internal static class Sim
    {
        private const string Library = "orvel_simdriver";
        private const CallingConvention Call = CallingConvention.StdCall;

        [DllImport(Library, CallingConvention = Call, EntryPoint = "orvel_sim_boards_clear")] public static extern void BoardsClear();
        [DllImport(Library, CallingConvention = Call, EntryPoint = "orvel_sim_requests_failing_set")] public static extern void RequestsFailing(int fail);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "orvel_sim_requests_failing_after")] public static extern void RequestsFailingAfter(uint requests);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "orvel_sim_registrations_refused_set")] public static extern void RegistrationsRefused(int refuse);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "orvel_sim_relay_stick")] public static extern void RelayStick(uint baseAddress, uint relay, int closed);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "orvel_sim_input_set")] public static extern void InputSet(uint baseAddress, uint channel, uint value);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "orvel_sim_counter_advance")] public static extern void CounterAdvance(uint baseAddress, uint counter, uint counts);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "orvel_sim_busy_reads_set")] public static extern void BusyReads(uint baseAddress, uint reads);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "orvel_sim_driver_present_set")] public static extern void DriverPresent(int present);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "orvel_sim_open_handle_count")] public static extern int OpenHandleCount();
        [DllImport(Library, CallingConvention = Call, EntryPoint = "orvel_sim_shared")] public static extern int Shared();
        [DllImport(Library, CallingConvention = Call, EntryPoint = "orvel_sim_transcript_clear")] public static extern void TranscriptClear();
        // The library's own, to load it (its load opens a driver handle per board) before a test clears the transcript.
        [DllImport("orvel", CallingConvention = Call, EntryPoint = "FaultFlagsGet")] private static extern int FaultFlagsGet(int board);

        [DllImport(Library, CallingConvention = Call, EntryPoint = "orvel_sim_transcript_text")]
        private static extern uint TranscriptText(byte[] buffer, uint size);

        /// <summary>The driver calls since the last clear, one line each.</summary>
        public static List<string> Transcript()
        {
            uint size = TranscriptText(null, 0);
            var buffer = new byte[size + 1];
            TranscriptText(buffer, size + 1);
            var lines = new List<string>(Encoding.ASCII.GetString(buffer, 0, (int)size).Split('\n'));
            lines.RemoveAll(line => line.Length == 0);
            return lines;
        }

        /// <summary>A fresh world for one test: boards at power-up, a working driver, an empty transcript.</summary>
        public static void Fresh()
        {
            if (Shared() != 0)
                throw new InvalidOperationException("the simulated driver is shared (ORVEL_SIM_SHARED): a test needs its own");
            FaultFlagsGet(0);
            RequestsFailing(0);
            RegistrationsRefused(0);
            BoardsClear();
            TranscriptClear();
        }
    }

    /// <summary>Transcript lines of one board: its driver handle (board i opened h(i+1) at load) and its base.</summary>
    internal sealed class Lines
    {
        private readonly string handle;
        private readonly int baseAddress;

        public Lines(int index, int baseAddress)
        {
            handle = "h" + (index + 1);
            this.baseAddress = baseAddress;
        }

        public string Write(int offset, int value)
        {
            return string.Format("W {0} 0x{1:X} 0x{2:X2}", handle, baseAddress + offset, value);
        }

        public string Read(int offset, int value)
        {
            return string.Format("R {0} 0x{1:X} -> 0x{2:X2}", handle, baseAddress + offset, value);
        }
    }
}
