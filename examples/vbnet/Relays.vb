' Board 0 at 0x300: relay 13 switched on, the 48 relays read back, one line
' for each one closed, after the orvel.dll the program loaded.
'
' Not compiled here (no VB.NET compiler is packaged for this build); its
' Declare lines are checked against orvel.h. Build it as a console program
' for x86 (or for x64, with the x64 orvel.dll of bin\x64).
' The program runs on the board with the SDK's bin\orvel.dll beside it, and
' on the simulated board with the two files of bin\sim (the simulated
' orvel.dll and orvel_simdriver.dll) beside it instead, in a folder of their
' own (docs/simulated-board.md). The first line it prints says which.
Imports System
Imports System.Diagnostics

Public Module Relays
    Public Declare Sub SetBaseAdrs Lib "orvel.dll" (ByVal board As Integer, ByVal baseAdrs As UInteger)
    Public Declare Function FaultFlagsGet Lib "orvel.dll" (ByVal board As Integer) As Integer
    Public Declare Sub RelayChanSet Lib "orvel.dll" (ByVal board As Integer, ByVal relay As UInteger, ByVal onOff As Integer)
    Public Declare Function RelayChanGet Lib "orvel.dll" (ByVal board As Integer, ByVal relay As UInteger) As Integer

    Public Function Main() As Integer
        SetBaseAdrs(0, &H300)
        For Each loaded As ProcessModule In Process.GetCurrentProcess().Modules
            If String.Equals(loaded.ModuleName, "orvel.dll", StringComparison.OrdinalIgnoreCase) Then
                ' "orvel I/O board library (simulated board)" for the simulation
                Console.WriteLine(loaded.FileName & ": " & loaded.FileVersionInfo.FileDescription)
            End If
        Next
        Dim faults As Integer = FaultFlagsGet(0)
        If faults <> 0 Then ' 1: ports not claimed, 2: no driver, 4: a port access failed
            Console.Error.WriteLine("board 0 not ready: faults " & faults)
            Return 1
        End If
        RelayChanSet(0, 13, 1)
        For relay As UInteger = 0 To 47
            If RelayChanGet(0, relay) <> 0 Then Console.WriteLine("relay " & relay & " closed")
        Next
        Return 0
    End Function
End Module
