// Switches a few relays of board 0, drives analog output 1 and reads it back
// through the digitizer's loop-back, then leaves the board safe.
//
// On Windows: reference the Orvel package (or Orvel.dll, with orvel.dll of the
// process's size beside the program) and run it. On the simulated board, under
// mono, with the host build (docs/dotnet.md):
//   mcs -r:build/host/dotnet/Orvel.dll -out:example.exe examples/csharp/Program.cs
//   cp build/host/dotnet/Orvel.dll build/host/dotnet/tests/Orvel.dll.config .
//   mono example.exe
using System;
using Orvel;

public static class Program
{
    public static int Main()
    {
        try
        {
            using (var board = new Board(0, 0x300, safeRelays: true))
            {
                board.EnableWatchdog();
                board.SetRelay(3, true);
                board.SetGroup(2, 0x81);         // relays 16 and 23
                for (int relay = 0; relay < Board.RelayCount; relay++)
                    if (board.GetRelay(relay))
                        Console.WriteLine("relay {0} closed", relay);

                board.SetOutput(1, 0x4000);
                board.EnableOutputs();
                Console.WriteLine("output 1 reads back 0x{0:X4}", board.Digitize(1));
                board.RefreshWatchdog();

                board.Close();                   // as Dispose, but says if the board may not be safe
                Console.WriteLine("board 0 left safe, faults: {0}", board.Faults);
            }
            return 0;
        }
        catch (PlacementException e)
        {
            Console.Error.WriteLine(e.Message);
            return 1;
        }
    }
}
