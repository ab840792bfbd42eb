using System;
using System.Runtime.InteropServices;

namespace Tolsa.Tests;

/// <summary>The library's own functions, called directly, to check what the package did.</summary>
internal static unsafe class Native
{
    internal const string Library = "tolsa64";

    [DllImport(Library)] internal static extern byte* TolsaGetPointer();
    [DllImport(Library)] internal static extern int TolsaGetNumberOfItems();
    [DllImport(Library)] internal static extern int TolsaGetItemSize();
    [DllImport(Library)] internal static extern int TolsaGetIdentVarName(byte[] name);
    [DllImport(Library)] internal static extern byte TolsaGetTypeVar(int index);
    [DllImport(Library)] internal static extern int TolsaGetSizeVar(int index);
    [DllImport(Library)] internal static extern int TolsaReadVar(int index, byte* destination);
    [DllImport(Library)] internal static extern int TolsaReadNameVar(int index, byte* destination);
    [DllImport(Library)] internal static extern int TolsaWriteInt32(byte[] name, int value);

    internal static byte[] Key(string name) => System.Text.Encoding.UTF8.GetBytes(name + "\0");

    internal static int Index(string name) => TolsaGetIdentVarName(Key(name));

    /// <summary>The value as TolsaReadVar copies it: 64 bytes for $, else size bytes.</summary>
    internal static byte[] Stored(string name)
    {
        int index = Index(name);
        byte* buffer = stackalloc byte[64];
        if (TolsaReadVar(index, buffer) != 0)
            throw new InvalidOperationException($"TolsaReadVar({name}) failed");
        int length = TolsaGetTypeVar(index) == (byte)'$' ? 64 : TolsaGetSizeVar(index);
        return new ReadOnlySpan<byte>(buffer, length).ToArray();
    }

    private static byte* Record(string name) => TolsaGetPointer() + (long)Index(name) * 328;

    /// <summary>The whole 64-byte value field, read in place.</summary>
    internal static byte[] Field(string name) => new ReadOnlySpan<byte>(Record(name) + 264, 64).ToArray();

    /// <summary>Every byte of the value field set, past the copy rules.</summary>
    internal static void Fill(string name, byte value) => new Span<byte>(Record(name) + 264, 64).Fill(value);

    /// <summary>The value field set to <paramref name="data"/> and zeros after it, as another process may leave it.</summary>
    internal static void Put(string name, byte[] data)
    {
        Fill(name, 0);
        data.CopyTo(new Span<byte>(Record(name) + 264, 64));
    }

    /// <summary>The record's letter and size set to these until disposed, as a direct writer could.</summary>
    internal static IDisposable RecordAs(string name, char letter, int size) => new Retyped(Record(name), letter, size);

    private sealed class Retyped : IDisposable
    {
        private readonly byte* _record;
        private readonly long _saved;

        internal Retyped(byte* record, char letter, int size)
        {
            _record = record;
            _saved = *(long*)(record + 256);
            record[256] = (byte)letter;
            *(int*)(record + 260) = size;
        }

        public void Dispose() => *(long*)(_record + 256) = _saved;
    }
}
