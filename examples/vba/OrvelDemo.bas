Attribute VB_Name = "OrvelDemo"
' Board 0 at 0x300: relay 13 switched on, the 48 relays read back, each one
' closed printed in the Immediate window (Ctrl+G). Import this file into a
' workbook (File > Import File in the VBA editor) and run RelayDemo. For
' 32-bit Office (orvel.dll) and 64-bit Office (the x64 orvel.dll): the
' Declare lines are PtrSafe under VBA7, and VB6's below #Else.
'
' Which orvel.dll: the one in the folder the environment variable ORVEL_BIN
' names (the SDK's bin folder; 64-bit Office takes its x64 folder), loaded by
' its full path before the first call so that every Declare below uses it; with
' ORVEL_SIMULATION=1 (the variable the Python package reads too) the
' simulated board's, in sim\ there. OrvelDllDescription says which one was
' loaded.
Option Explicit

Private Const LOAD_WITH_ALTERED_SEARCH_PATH As Long = &H8&   ' orvel_simdriver.dll from the DLL's own folder

#If VBA7 Then
Public Declare PtrSafe Sub SetBaseAdrs Lib "orvel.dll" (ByVal board As Long, ByVal baseAdrs As Long)
Public Declare PtrSafe Function FaultFlagsGet Lib "orvel.dll" (ByVal board As Long) As Long
Public Declare PtrSafe Sub RelayChanSet Lib "orvel.dll" (ByVal board As Long, ByVal relay As Long, ByVal onOff As Long)
Public Declare PtrSafe Function RelayChanGet Lib "orvel.dll" (ByVal board As Long, ByVal relay As Long) As Long

Private Declare PtrSafe Function LoadLibraryExA Lib "kernel32" (ByVal path As String, ByVal file As LongPtr, ByVal flags As Long) As LongPtr
Private Declare PtrSafe Function GetModuleHandleA Lib "kernel32" (ByVal name As String) As LongPtr
Private Declare PtrSafe Function GetModuleFileNameA Lib "kernel32" (ByVal hModule As LongPtr, ByVal path As String, ByVal size As Long) As Long
Private Declare PtrSafe Function lstrcpynA Lib "kernel32" (ByVal target As String, ByVal source As LongPtr, ByVal size As Long) As LongPtr
Private Declare PtrSafe Function GetFileVersionInfoSizeA Lib "version" (ByVal path As String, ByRef ignored As Long) As Long
Private Declare PtrSafe Function GetFileVersionInfoA Lib "version" (ByVal path As String, ByVal ignored As Long, ByVal size As Long, ByRef data As Byte) As Long
Private Declare PtrSafe Function VerQueryValueA Lib "version" (ByRef data As Byte, ByVal subBlock As String, ByRef text As LongPtr, ByRef length As Long) As Long
#Else
Public Declare Sub SetBaseAdrs Lib "orvel.dll" (ByVal board As Long, ByVal baseAdrs As Long)
Public Declare Function FaultFlagsGet Lib "orvel.dll" (ByVal board As Long) As Long
Public Declare Sub RelayChanSet Lib "orvel.dll" (ByVal board As Long, ByVal relay As Long, ByVal onOff As Long)
Public Declare Function RelayChanGet Lib "orvel.dll" (ByVal board As Long, ByVal relay As Long) As Long

Private Declare Function LoadLibraryExA Lib "kernel32" (ByVal path As String, ByVal file As Long, ByVal flags As Long) As Long
Private Declare Function GetModuleHandleA Lib "kernel32" (ByVal name As String) As Long
Private Declare Function GetModuleFileNameA Lib "kernel32" (ByVal hModule As Long, ByVal path As String, ByVal size As Long) As Long
Private Declare Function lstrcpynA Lib "kernel32" (ByVal target As String, ByVal source As Long, ByVal size As Long) As Long
Private Declare Function GetFileVersionInfoSizeA Lib "version" (ByVal path As String, ByRef ignored As Long) As Long
Private Declare Function GetFileVersionInfoA Lib "version" (ByVal path As String, ByVal ignored As Long, ByVal size As Long, ByRef data As Byte) As Long
Private Declare Function VerQueryValueA Lib "version" (ByRef data As Byte, ByVal subBlock As String, ByRef text As Long, ByRef length As Long) As Long
#End If

' Loads orvel.dll from ORVEL_BIN (from bin\x64 in 64-bit Office, from sim\
' there with ORVEL_SIMULATION=1); without ORVEL_BIN, Windows looks for it as
' for any Declare.
Private Function LoadOrvel() As Boolean
    Dim folder As String
    folder = Environ("ORVEL_BIN")
    If folder = "" Then LoadOrvel = True: Exit Function
    #If Win64 Then
    folder = folder & "\x64"                    ' a 64-bit process loads only the x64 orvel.dll
    #End If
    If Environ("ORVEL_SIMULATION") = "1" Then folder = folder & "\sim"
    LoadOrvel = LoadLibraryExA(folder & "\orvel.dll", 0, LOAD_WITH_ALTERED_SEARCH_PATH) <> 0
    If Not LoadOrvel Then Debug.Print "cannot load " & folder & "\orvel.dll"
End Function

' The loaded orvel.dll's file and description: "orvel I/O board library
' (simulated board)" for the simulation.
Public Function OrvelDllDescription() As String
    Dim path As String, size As Long, ignored As Long, length As Long
    Dim data() As Byte
    #If VBA7 Then
    Dim dll As LongPtr, text As LongPtr
    #Else
    Dim dll As Long, text As Long
    #End If
    dll = GetModuleHandleA("orvel.dll")         ' 0 would name Office's own file
    If dll = 0 Then OrvelDllDescription = "orvel.dll is not loaded": Exit Function
    path = String$(260, vbNullChar)
    size = GetModuleFileNameA(dll, path, 260)
    If size = 0 Then Exit Function
    path = Left$(path, size)
    size = GetFileVersionInfoSizeA(path, ignored)
    If size = 0 Then OrvelDllDescription = path & ": no version information": Exit Function
    ReDim data(0 To size - 1)
    If GetFileVersionInfoA(path, 0, size, data(0)) = 0 Then Exit Function
    If VerQueryValueA(data(0), "\StringFileInfo\040904B0\FileDescription", text, length) = 0 Then Exit Function
    Dim description As String
    description = String$(length, vbNullChar)
    lstrcpynA description, text, length
    OrvelDllDescription = path & ": " & Left$(description, InStr(description & vbNullChar, vbNullChar) - 1)
End Function

Public Sub RelayDemo()
    Dim relay As Long
    If Not LoadOrvel() Then Exit Sub
    SetBaseAdrs 0, &H300&
    Debug.Print OrvelDllDescription()
    If FaultFlagsGet(0) <> 0 Then                ' 1: ports not claimed, 2: no driver, 4: a port access failed
        Debug.Print "board 0 not ready: faults " & FaultFlagsGet(0)
        Exit Sub
    End If
    RelayChanSet 0, 13, 1
    For relay = 0 To 47
        If RelayChanGet(0, relay) <> 0 Then Debug.Print "relay " & relay & " closed"
    Next relay
End Sub
