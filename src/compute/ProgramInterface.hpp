#pragma once
// Builds OpenCL C source into one kernel and sets that kernel's arguments, checked.
#include "CallCheck.hpp"
#include "DeviceInterface.hpp"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <istream>
#include <string>

class ProgramInterface
{
public:
    // sourceIsFile: source names a file to read; otherwise source is the program text itself.
    ProgramInterface(const DeviceInterface& deviceInterface, const std::string& source,
                     const std::string& kernelName, bool sourceIsFile)
        : deviceInterface(deviceInterface)
    {
        if (sourceIsFile)
            loadProgramFile(source, kernelName);
        else
            createKernel(source, kernelName);
    }

    virtual ~ProgramInterface() = default;

    template <typename T>
    void setArg(std::int32_t num, const T& argument)
    {
        CHECK_CALL(kernel.setArg(num, argument));
    }

    // Every line read gets exactly one "\n", whether or not the file ended with one.
    static std::string readProgramText(std::istream& inputStream)
    {
        std::string programText;
        std::string programLine;
        while (std::getline(inputStream, programLine)) {
            programText += programLine;
            programText += '\n';
        }
        return programText;
    }

protected:
    DeviceInterface deviceInterface;
    cl::Kernel kernel;

private:
    void loadProgramFile(const std::string& fileName, const std::string& kernelName)
    {
        std::ifstream inputStream(fileName, std::ios::in);
        if (inputStream.fail()) {
            deviceInterface.release();
            std::cerr << "could not open file " << fileName << " -- wrong CWD?" << std::endl;
            std::exit(1);
        }
        createKernel(readProgramText(inputStream), kernelName);
    }

    void createKernel(const std::string& programText, const std::string& kernelName)
    {
        cl::Program program = buildProgram(programText);
        kernel = cl::Kernel(program, kernelName.c_str(), &errorCode);
        CHECK_CALL_RELEASING(errorCode, [&] { releaseAll(program); });
    }

    cl::Program buildProgram(const std::string& programText)
    {
        cl::Program program(deviceInterface.getContext(), programText, true, &errorCode);
        if (errorCode == CL_BUILD_PROGRAM_FAILURE) {
            // The log as text: up to its first NUL; empty when the query fails.
            const std::string buildInfo =
                program.getBuildInfo<CL_PROGRAM_BUILD_LOG>(deviceInterface.getDevice(0)).c_str();
            std::cerr << "OpenCL build error:\n" << buildInfo << std::endl;
        }
        CHECK_CALL_RELEASING(errorCode, [&] { releaseAll(program); });
        return program;
    }

    // Before a fatal exit from the constructor: the program first, then the shared context.
    void releaseAll(cl::Program& program)
    {
        program = cl::Program();
        kernel = cl::Kernel();
        deviceInterface.release();
    }
};
